// The document player group. A handle is the address of an SWF record
// holding a player and its JS sink; only handles this module made and has
// not destroyed are used, any other number is refused like 0.
#include "napi/js_function_table.h"

#include <set>
#include <string>

#include "docplayer/swf_player_base.h"
#include "napi/js_trace.h"
#include "napi/js_value_makers.h"
#include "napi/st_value.h"
#include "napi/swf_player_sink_jni.h"

// The pair behind one handle. The record frees nothing itself: DestorySwfPlayer releases both
// members by hand, and since the player calls the sink through a plain pointer, the sink must
// outlive it.
struct SWF
{
    SwfPlayerBase* player = nullptr;
    SwfPlayerSinkJni* sink = nullptr;
};

namespace {

// Live handles; JS thread only.
std::set<SWF*> g_swfHandles;

// The number from JS is only compared with the addresses in the set, so one that matches no live
// record gives nullptr without the memory it points to being read.
SWF* FindSwf(const StValue& handle)
{
    auto* swf = reinterpret_cast<SWF*>(static_cast<intptr_t>(handle.toInt64()));
    return g_swfHandles.count(swf) != 0 ? swf : nullptr;
}

// The common road of the functions that take a handle: trace, `few` with
// fewer than `minimum` arguments, `refused` for a handle that is not live,
// else what `op` answers.
template <class Op>
napi_value WithPlayer(napi_env env, napi_callback_info info, const char* name, size_t minimum, int few, int refused,
                      Op op)
{
    // The argument count is checked before the handle, so the two failures can have separate
    // answers: InitRender gives -1 without arguments and 1 for a handle that is not live.
    JniParams params(env);
    if (!BeginJsCall(name, info, params, minimum)) {
        return nvNumber<int>(env, few);
    }
    // Each caller asks for at least one argument, so params[0] was really passed. A record in the
    // set has a player, because CreateSwfPlayer stores one only after its null check; `op` can
    // therefore take a reference.
    SWF* swf = FindSwf(params[0]);
    if (swf == nullptr) {
        return nvNumber<int>(env, refused);
    }
    return nvNumber<int>(env, op(*swf->player, params));
}

// Keeps the low 32 bits and reads them as signed; nothing is clamped or refused. 4294967295
// becomes -1 and 4294967301 becomes 5.
int Low32(const StValue& value)
{
    return static_cast<int>(static_cast<uint32_t>(value.toInt64()));
}

// Answers the new handle, or 0 when the player cannot be made or the first argument is not an
// object. The player is made before the arguments are read, so the second failure has to destroy
// it again.
napi_value CreateSwfPlayer(napi_env env, napi_callback_info info)
{
    TraceJsCall("CreateSwfPlayer");
    // The leading :: reaches the library's function; the bare name would find this wrapper first.
    SwfPlayerBase* player = ::CreateSwfPlayer();
    if (player == nullptr) {
        return nvNumber<int>(env, 0);
    }
    JniParams params(env);
    params.Init(info);
    // Without a sink object nobody would hear of the draws it asks for.
    if (!params[0].isObject()) {
        ::DestorySwfPlayer(player);
        return nvNumber<int>(env, 0);
    }
    auto* swf = new SWF{player, new SwfPlayerSinkJni(env, params[0].value())};
    player->SetSink(swf->sink);
    g_swfHandles.insert(swf);
    return nvNumber<SWF*>(env, swf);
}

// Answers 0 only without an argument. A handle that is not live changes nothing and still gets 1.
napi_value DestorySwfPlayer(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("DestorySwfPlayer", info, params, 1)) {
        return nvNumber<int>(env, 0);
    }
    if (SWF* swf = FindSwf(params[0])) {
        // Out of the set before anything is freed, so the set does not hold a dangling address at
        // any moment.
        g_swfHandles.erase(swf);
        // The player first, so it can no longer call the sink.
        ::DestorySwfPlayer(swf->player);
        delete swf->sink;
        delete swf;
    }
    return nvNumber<int>(env, 1);
}

// 1 comes back both after the call into the player and for a handle that is not live, so it does
// not prove that rendering was set up.
napi_value InitRender(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "InitRender", 1, -1, 1, [](SwfPlayerBase& player, const JniParams& params) {
        player.InitRender(params[1].toString());
        return 1;
    });
}

napi_value IsFileLoad(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "IsFileLoad", 1, 0, 0,
                      [](SwfPlayerBase& player, const JniParams&) { return player.IsFileLoad() ? 1 : 0; });
}

napi_value ReOpenFile(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "ReOpenFile", 1, 0, 0,
                      [](SwfPlayerBase& player, const JniParams&) { return player.ReOpenFile() ? 1 : 0; });
}

// The page comes as bytes (a Buffer, a typed array, or a string of one
// character per byte as the players hand pages out), its description as
// text or bytes; the player copies both during the call.
napi_value OpenFileData(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OpenFileData", 4, 0, 0, [](SwfPlayerBase& player, const JniParams& params) {
        std::string content = params[1].toBytes();
        // The description's JS type picks the reading: a string goes through toString, since
        // toBytes would take it as one byte per character; anything else is read as bytes.
        std::string xml = TypeValue(params.env(), params[2].value()) == napi_string ? params[2].toString()
                                                                                    : params[2].toBytes();
        // An empty description is passed as a null pointer with length 0, not as a pointer to an
        // empty string.
        const bool opened = xml.empty()
                                ? player.OpenFile(content.data(), static_cast<int>(content.size()), nullptr, 0,
                                                  Low32(params[3]))
                                : player.OpenFile(content.data(), static_cast<int>(content.size()), xml.data(),
                                                  static_cast<int>(xml.size()), Low32(params[3]));
        return opened ? 1 : 0;
    });
}

// Unlike OpenFileData, both texts reach the player as C strings without a length, so a zero
// character would end them early. Too few arguments, a handle that is not live and a failed open
// all answer 0.
napi_value OpenFile(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "OpenFile", 4, 0, 0, [](SwfPlayerBase& player, const JniParams& params) {
        const std::string page = params[1].toString();
        const std::string xml = params[2].toString();
        return player.OpenFile(page.c_str(), xml.empty() ? nullptr : xml.c_str(), Low32(params[3])) ? 1 : 0;
    });
}

// Closes the file only: the handle stays live and must still go through DestorySwfPlayer.
napi_value CloseFile(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "CloseFile", 1, 0, 1, [](SwfPlayerBase& player, const JniParams&) {
        player.CloseFile();
        return 1;
    });
}

napi_value Draw(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "Draw", 1, 0, 1, [](SwfPlayerBase& player, const JniParams&) {
        player.Draw(nullptr);
        return 1;
    });
}

napi_value SetBkColor(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SetBkColor", 1, 0, 1, [](SwfPlayerBase& player, const JniParams& params) {
        player.SetBkColor(Low32(params[1]), Low32(params[2]), Low32(params[3]));
        return 1;
    });
}

// A handle that is not live answers 1, which looks the same as a file of one frame.
napi_value GetFrameCount(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "GetFrameCount", 1, 0, 1,
                      [](SwfPlayerBase& player, const JniParams&) { return player.GetFrameCount(); });
}

// Needs all three arguments: with two, the answer is 0 and the player is not called.
napi_value GotoAnimation(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "GotoAnimation", 3, 0, 1, [](SwfPlayerBase& player, const JniParams& params) {
        player.GotoAnimation(Low32(params[1]), params[2].toBool());
        return 1;
    });
}

napi_value LockAspectRatio(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "LockAspectRatio", 2, 0, 1, [](SwfPlayerBase& player, const JniParams& params) {
        player.LockAspectRatio(params[1].toBool());
        return 1;
    });
}

napi_value EnableBitmapFont(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "EnableBitmapFont", 2, 0, 1, [](SwfPlayerBase& player, const JniParams& params) {
        player.EnableBitmapFont(params[1].toBool());
        return 1;
    });
}

napi_value NextAnimation(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "NextAnimation", 1, 0, 1, [](SwfPlayerBase& player, const JniParams&) {
        player.NextAnimation();
        return 1;
    });
}

napi_value SetLimitTextureCount(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SetLimitTextureCount", 1, 0, 1,
                      [](SwfPlayerBase& player, const JniParams& params) {
                          player.SetLimitTextureCount(Low32(params[1]));
                          return 1;
                      });
}

// Reads the player's auto trigger flag. A handle that is not live answers 1, the same as a flag
// that is set.
napi_value GetTriger(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "GetTriger", 1, 0, 1,
                      [](SwfPlayerBase& player, const JniParams&) { return player.GetAutoTrigger() ? 1 : 0; });
}

}  // namespace

// JS finds the functions by these strings, so their spelling, Destory and GetTriger included, is
// part of the interface, and changing one breaks its callers.
void InitDocPlayer(napi_env, JsFunctionList& list)
{
    TraceJsCall("InitDocPlayer");
    // Two functions of this name are visible here, the library's and the wrapper above; the
    // parameter type of AddJsFunction picks the wrapper.
    AddJsFunction(list, "CreateSwfPlayer", &CreateSwfPlayer);
    AddJsFunction(list, "DestorySwfPlayer", &DestorySwfPlayer);
    AddJsFunction(list, "InitRender", &InitRender);
    AddJsFunction(list, "IsFileLoad", &IsFileLoad);
    AddJsFunction(list, "ReOpenFile", &ReOpenFile);
    AddJsFunction(list, "OpenFileData", &OpenFileData);
    AddJsFunction(list, "OpenFile", &OpenFile);
    AddJsFunction(list, "CloseFile", &CloseFile);
    AddJsFunction(list, "Draw", &Draw);
    AddJsFunction(list, "SetBkColor", &SetBkColor);
    AddJsFunction(list, "GetFrameCount", &GetFrameCount);
    AddJsFunction(list, "GotoAnimation", &GotoAnimation);
    AddJsFunction(list, "LockAspectRatio", &LockAspectRatio);
    AddJsFunction(list, "EnableBitmapFont", &EnableBitmapFont);
    AddJsFunction(list, "NextAnimation", &NextAnimation);
    AddJsFunction(list, "SetLimitTextureCount", &SetLimitTextureCount);
    AddJsFunction(list, "GetTriger", &GetTriger);
}
