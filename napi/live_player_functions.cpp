// The live player group: create a live player, join it with a JS sink, act
// in the session, destroy it. Only handles that "CreateRtmpPlayer" made and
// "DestroyRtmpPlayer" has not destroyed are used; others are refused like 0.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "live/rtmp_player.h"
#include "napi/js_handle_call.h"
#include "napi/js_trace.h"
#include "napi/js_value_makers.h"
#include "napi/live_players.h"
#include "playback/entry/entry_functions.h"

namespace {

// Live player handle to what the module keeps of it.
std::map<IRtmpPlayer*, LivePlayerEntry> mGlSinks;
// Set by each successful create and nulled when that same player is released; it does not fall
// back to an earlier one. After creating A, then B, then destroying B, it is null although A still
// lives.
IRtmpPlayer* g_currentPlayer = nullptr;

// Calls `visit` with the sink of every speaker made, those ended included
// (a facade may still hold one).
template <class Visit>
void ForEachSpeakerSink(Visit visit)
{
    // Walks the speakers of every player, not of one. The visitor must not add or remove players
    // or speaker sinks, since that could invalidate the iterators of these loops.
    for (auto& [player, entry] : mGlSinks) {
        for (auto& speakerSink : entry.publisherSinks) {
            visit(*speakerSink);
        }
    }
}

// Speaker sinks made for this player stop playing into its sinks' outputs.
void DetachSpeakerSinks(const LivePlayerEntry& gone)
{
    // A speaker sink kept under another player may play into one of this player's outputs, so all
    // of them are visited.
    ForEachSpeakerSink([&gone](PublisherSink& speakerSink) {
        // A player that was never joined has no sink, hence no output to detach.
        if (gone.sink) {
            speakerSink.DetachAudioOutput(gone.sink->GetAudioOutput());
        }
        // Replaced sinks count too: Joined keeps exactly those whose outputs speakers still play
        // into.
        for (const auto& replaced : gone.replaced) {
            speakerSink.DetachAudioOutput(replaced->GetAudioOutput());
        }
    });
}

bool SpeakerSinkPlaysInto(const CxAudioOutput& output)
{
    bool plays = false;
    // Once a match is found, the short circuit spares the remaining sinks the question, though the
    // walk itself runs to its end.
    ForEachSpeakerSink([&](const PublisherSink& speakerSink) { plays = plays || speakerSink.PlaysInto(output); });
    return plays;
}

// The join's result. A join the facade answered 0 has taken the new sink,
// and no sink before it is called again: those go, with their outputs'
// threads and files, but the outputs speakers play voices into.
int Joined(IRtmpPlayer* player, int result)
{
    // After a refused join nothing is deleted, because the player may still call the sink it had
    // before.
    if (result == RV_OK) {
        std::vector<std::unique_ptr<RtmpPlayerSink>>& replaced = mGlSinks[player].replaced;
        // With A and B replaced and a speaker playing into B, A is deleted and B stays. B is
        // looked at again at the next accepted join, or goes with the player's entry.
        replaced.erase(std::remove_if(replaced.begin(), replaced.end(),
                                      [](const std::unique_ptr<RtmpPlayerSink>& sink) {
                                          return !SpeakerSinkPlaysInto(sink->GetAudioOutput());
                                      }),
                       replaced.end());
    }
    return result;
}

// Its speaker first, then the player: it can no longer call the sinks
// deleted after it.
void ReleaseLivePlayer(IRtmpPlayer* player)
{
    ReleaseSpeakerOf(player);
    ::DestroyRtmpPlayer(player);
    // Must come before the erase: the entry owns the sinks, and with them the outputs that speaker
    // sinks of other players may still point to.
    DetachSpeakerSinks(mGlSinks[player]);
    mGlSinks.erase(player);
    // Leaving the pointer would let CurrentLivePlayer hand out a destroyed player for the next
    // speaker.
    if (g_currentPlayer == player) {
        g_currentPlayer = nullptr;
    }
}

// Wraps instead of refusing: 4294967297 becomes 1 and -1 becomes 4294967295. For a value where
// wrapping is not acceptable, SetServerPort shows the checked way, NumberIn.
DWORD Low32(const StValue& value)
{
    return static_cast<DWORD>(value.toInt64());
}

// Ties WithHandle to this file's handle lookup, so `op` runs only with a player found in mGlSinks.
// `minimum` counts the handle too, which is argument 0; the other arguments start at 1.
template <class Op>
napi_value WithPlayer(napi_env env, napi_callback_info info, const char* name, size_t minimum, Op op)
{
    return WithHandle(env, info, name, minimum, &FindLivePlayer, op);
}

// A new sink for the player over the JS object, replacing its earlier one.
RtmpPlayerSink* NewSink(napi_env env, IRtmpPlayer* player, const StValue& jsSink)
{
    // The entry exists already, as the callers' player came through FindLivePlayer.
    LivePlayerEntry& sinks = mGlSinks[player];
    if (sinks.sink) {
        // Kept, not deleted: until the coming join is accepted, the player may still call this
        // sink. Moving the unique_ptr leaves the sink at its address, so pointers to it stay good.
        sinks.replaced.push_back(std::move(sinks.sink));
    }
    sinks.sink = std::make_unique<RtmpPlayerSink>(env, jsSink.value());
    // The entry keeps ownership; the player gets a bare pointer, which Joined or ReleaseLivePlayer
    // may later end.
    return sinks.sink.get();
}

napi_value CreateRtmpPlayer(napi_env env, napi_callback_info info)
{
    // WithHandle does not fit here: there is no handle yet, and the answer is a pointer, which its
    // int result would cut.
    JniParams params(env);
    if (!BeginJsCall("CreateRtmpPlayer", info, params, 7)) {
        return nvNumber<int>(env, -1);
    }
    // The leading :: reaches the library's function; without it the name would mean this JS
    // function of the same name.
    IRtmpPlayer* player = ::CreateRtmpPlayer(params[0].toInt64(), params[1].toInt64(), Text(params[2]),
                                             Text(params[3]), Text(params[4]), Text(params[5]), params[6].toBool());
    if (player != nullptr) {
        // Creating the entry is what makes the handle known to FindLivePlayer. A null player gets
        // none and is answered as 0, which later calls refuse.
        mGlSinks[player].siteId = params[0].toInt64();
        g_currentPlayer = player;
    }
    return nvNumber<IRtmpPlayer*>(env, player);
}

napi_value DestroyRtmpPlayer(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("DestroyRtmpPlayer", info, params, 1)) {
        return nvNumber<int>(env, -1);
    }
    // An unknown or already destroyed handle is skipped and still answered 1; only a missing
    // argument gives -1.
    if (IRtmpPlayer* player = FindLivePlayer(params[0])) {
        ReleaseLivePlayer(player);
    }
    return nvNumber<int>(env, 1);
}

napi_value SetSpeakerCanvasid(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("SetSpeakerCanvasid", info, params, 2)) {
        return nvNumber<int>(env, -1);
    }
    if (IRtmpPlayer* player = FindLivePlayer(params[0])) {
        // The sink exists from the first Join or dtJoin with a sink object on. Before that the id
        // is not kept, and the answer is true all the same.
        if (RtmpPlayerSink* sink = mGlSinks[player].sink.get()) {
            sink->SetCanvasid(Text(params[1]));
        }
    }
    return nvBoolean(env, true);
}

napi_value Join(napi_env env, napi_callback_info info)
{
    // The lambda captures env because the new sink needs it to call back into JS; WithHandle runs
    // it before returning.
    return WithPlayer(env, info, "Join", 8, [env](IRtmpPlayer& player, const JniParams& params) {
        // Without a sink object nobody would hear the session.
        if (!params[7].isObject()) {
            // Refused before NewSink, so the sink of an earlier join stays the current one.
            return -1;
        }
        RtmpPlayerSink* sink = NewSink(env, &player, params[7]);
        // player.Join runs first, as an argument of Joined, so earlier sinks are deleted only once
        // its answer is known.
        return Joined(&player, player.Join(sink, Low32(params[1]), Text(params[2]), Text(params[3]),
                                           Text(params[4]), params[5].toBool(),
                                           static_cast<IRtmpPlayer::RateValue>(Low32(params[6])), params[8].toBool()));
    });
}

// Use HTTP comes as a number here: its low byte, non-zero is true.
napi_value dtJoin(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "dtJoin", 13, [env](IRtmpPlayer& player, const JniParams& params) {
        // The sink object is argument 12 here, not 7 as in Join, and is again checked before the
        // current sink is touched.
        if (!params[12].isObject()) {
            return -1;
        }
        RtmpPlayerSink* sink = NewSink(env, &player, params[12]);
        DoubleTeacherStatus status;
        status.dwStatus = Low32(params[11]);
        // Only the low byte counts: 1 and 257 give true, 0 and 256 give false.
        const BOOL useHttp = static_cast<uint8_t>(params[5].toInt64()) != 0;
        // DTJoin takes its values in another order than JS gives them: argument 4 follows 7 to 10,
        // and 11 travels inside `status`. Changing either order means matching each index again.
        return Joined(&player, player.DTJoin(sink, Low32(params[1]), Text(params[2]), Text(params[3]),
                                             Text(params[7]), Text(params[8]), status, Text(params[9]),
                                             Text(params[10]), Text(params[4]), useHttp,
                                             static_cast<IRtmpPlayer::RateValue>(Low32(params[6])),
                                             params[13].toBool()));
    });
}

napi_value Leave(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "Leave", 2, [](IRtmpPlayer& player, const JniParams& params) {
        // The step through 32 unsigned bits keeps negative values: -1 becomes 4294967295 and then
        // -1 again as an int.
        return player.Leave(static_cast<int>(Low32(params[1])));
    });
}

napi_value SendChatToAll(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SendChatToAll", 6, [](IRtmpPlayer& player, const JniParams& params) {
        return player.ChatToAll(Text(params[1]), Text(params[2]), Text(params[3]), Text(params[4]), Text(params[5]));
    });
}

napi_value SendChat(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SendChat", 7, [](IRtmpPlayer& player, const JniParams& params) {
        // Argument 4 is a number between texts, cut to its low 32 bits.
        return player.Chat(Text(params[1]), Text(params[2]), Text(params[3]), Low32(params[4]), Text(params[5]),
                           Text(params[6]));
    });
}

napi_value Question(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "Question", 3, [](IRtmpPlayer& player, const JniParams& params) {
        return player.Question(Text(params[1]), Text(params[2]));
    });
}

napi_value SameQuestion(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SameQuestion", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.SameQuestion(Text(params[1])); });
}

napi_value VoteSubmit(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "VoteSubmit", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.VoteSubmit(Text(params[1])); });
}

napi_value CloseAudio(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "CloseAudio", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.CloseAudio(params[1].toBool()); });
}

napi_value CloseVideo(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "CloseVideo", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.CloseVideo(params[1].toBool()); });
}

napi_value HandleInvite(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "HandleInvite", 2, [](IRtmpPlayer& player, const JniParams& params) {
        return player.HandleInvite(Low32(params[1]), params[2].toBool());
    });
}

napi_value HandleRollCall(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "HandleRollCall", 2, [](IRtmpPlayer& player, const JniParams& params) {
        return player.HandleRollCall(params[1].toBool());
    });
}

napi_value HandUp(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "HandUp", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.HandUp(params[1].toBool()); });
}

napi_value DlFileShare(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "DlFileShare", 3, [](IRtmpPlayer& player, const JniParams& params) {
        return player.DlFileShare(Text(params[1]), Text(params[2]));
    });
}

napi_value SwitchRate(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SwitchRate", 2, [](IRtmpPlayer& player, const JniParams& params) {
        return player.SwitchRate(static_cast<IRtmpPlayer::RateValue>(Low32(params[1])));
    });
}

napi_value SetIdcId(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SetIdcId", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.SetIdcId(Text(params[1])); });
}

// The most ids one query asks the service for; a longer array is refused
// before it is walked (a sparse one may claim 2**32-1 indices).
constexpr uint32_t kMaxUserInfoIds = 2048;

napi_value GetUserInfoById(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "GetUserInfoById", 2, [](IRtmpPlayer& player, const JniParams& params) {
        // Exactly 2048 ids pass, 2049 are refused. The length is read without visiting the
        // elements.
        if (params[1].arrayLength() > kMaxUserInfoIds) {
            return -1;
        }
        std::vector<LONGLONG> ids;
        params[1].toArray([&ids](StValue& id) { ids.push_back(id.toInt64()); });
        // An empty list still reaches the player, with count 0 and a data pointer that may be
        // null. The buffer lives only until this lambda returns.
        return player.GetUserInfoById(ids.data(), static_cast<DWORD>(ids.size()));
    });
}

napi_value Rename(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "Rename", 2,
                      [](IRtmpPlayer& player, const JniParams& params) { return player.ChangeUserName(Text(params[1])); });
}

napi_value SetServerPort(napi_env env, napi_callback_info info)
{
    return WithPlayer(env, info, "SetServerPort", 3, [](IRtmpPlayer& player, const JniParams& params) {
        const std::optional<WORD> http = NumberIn<WORD>(params[1]);
        const std::optional<WORD> webSocket = NumberIn<WORD>(params[2]);
        // Both ports are checked before either is used, so one bad value leaves the player's
        // configuration as it was.
        if (!http || !webSocket) {
            return -1;
        }
        ServerPortConfig ports;
        ports.wHttpPort = *http;
        ports.wWsPort = *webSocket;
        player.SetPortConfig(ports);
        // A fixed answer for ports handed on; -1 remains the mark of a refused call.
        return 1;
    });
}

}  // namespace

// Turns the number nvNumber made of the pointer back into a pointer. It is only compared with the
// map's keys, not dereferenced, so any number may be asked about. count() is used since operator[]
// would add an entry and so make an unknown handle valid.
IRtmpPlayer* FindLivePlayer(const StValue& handle)
{
    auto* player = reinterpret_cast<IRtmpPlayer*>(static_cast<intptr_t>(handle.toInt64()));
    return mGlSinks.count(player) != 0 ? player : nullptr;
}

LivePlayerEntry& LivePlayerOf(IRtmpPlayer* player)
{
    // at() throws for a player without an entry, so pass one from FindLivePlayer or
    // CurrentLivePlayer that is not null. The reference stays good while other players come and
    // go, until this one is released.
    return mGlSinks.at(player);
}

IRtmpPlayer* CurrentLivePlayer()
{
    // Null before the first successful create, so callers must check it.
    return g_currentPlayer;
}

void ReleaseLivePlayers()
{
    // Each release erases its entry, which would invalidate a running iterator; taking begin()
    // anew avoids that. The key is passed by value and so outlives the entry.
    while (!mGlSinks.empty()) {
        ReleaseLivePlayer(mGlSinks.begin()->first);
    }
}

// The environment goes unnamed because only the list is filled here; ModuleInit defines the
// functions later. The order of the calls is the order of the descriptors.
void InitLivePlayer(napi_env, JsFunctionList& list)
{
    AddJsFunction(list, "CreateRtmpPlayer", &CreateRtmpPlayer);
    AddJsFunction(list, "DestroyRtmpPlayer", &DestroyRtmpPlayer);
    AddSpeakerCanvasFunction(list);
    AddJsFunction(list, "SetSpeakerCanvasid", &SetSpeakerCanvasid);
    AddJsFunction(list, "Join", &Join);
    AddJsFunction(list, "dtJoin", &dtJoin);
    AddJsFunction(list, "Leave", &Leave);
    AddJsFunction(list, "SendChatToAll", &SendChatToAll);
    AddJsFunction(list, "SendChat", &SendChat);
    AddJsFunction(list, "Question", &Question);
    AddJsFunction(list, "SameQuestion", &SameQuestion);
    AddJsFunction(list, "VoteSubmit", &VoteSubmit);
    AddJsFunction(list, "CloseAudio", &CloseAudio);
    AddJsFunction(list, "CloseVideo", &CloseVideo);
    AddJsFunction(list, "HandleInvite", &HandleInvite);
    AddJsFunction(list, "HandleRollCall", &HandleRollCall);
    AddJsFunction(list, "HandUp", &HandUp);
    AddJsFunction(list, "DlFileShare", &DlFileShare);
    AddJsFunction(list, "SwitchRate", &SwitchRate);
    AddJsFunction(list, "SetIdcId", &SetIdcId);
    AddJsFunction(list, "GetUserInfoById", &GetUserInfoById);
    AddJsFunction(list, "Rename", &Rename);
    AddJsFunction(list, "SetServerPort", &SetServerPort);
    // The speaker functions follow the player's own, except the canvas one added near the top.
    AddSpeakerFunctions(list);
}
