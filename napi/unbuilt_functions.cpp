// The recorded-session player and download groups, whose native objects
// this library cannot make yet: each function keeps its place in the module, writes its trace
// line and refuses (no object: 0 for the functions that make one, -1 for
// the others).
#include "napi/js_function_table.h"

#include "napi/js_trace.h"
#include "napi/js_value_makers.h"

namespace {

struct UnbuiltFunction
{
    const char* name;
    int refused;
};

napi_value Refuse(napi_env env, napi_callback_info info)
{
    void* data = nullptr;
    size_t count = 0;
    napi_get_cb_info(env, info, &count, nullptr, nullptr, &data);
    const auto* function = static_cast<const UnbuiltFunction*>(data);
    TraceJsCall(function->name);
    return nvNumber<int>(env, function->refused);
}

template <size_t N>
void AddUnbuilt(JsFunctionList& list, const UnbuiltFunction (&functions)[N])
{
    for (const UnbuiltFunction& function : functions) {
        list.push_back({function.name, nullptr, &Refuse, nullptr, nullptr, nullptr, napi_default,
                        const_cast<UnbuiltFunction*>(&function)});
    }
}

constexpr UnbuiltFunction kVodPlayer[] = {
    {"CreatePlayer", 0}, {"DestroyOfflinePlayer", -1}, {"SetVodCanvasid", -1}, {"OPxPlay", -1},
    {"OPxPause", -1},    {"OPxResume", -1},            {"OPxSpeed", -1},       {"OPxSeek", -1},
    {"OPxStop", -1},     {"OPxCloseVideo", -1},        {"MuteAudio", -1},
};

constexpr UnbuiltFunction kDownload[] = {
    {"InitDownloadService", 0}, {"ReleaseDownLoadService", -1}, {"Download", -1}, {"StopDownload", -1},
};

}  // namespace

void InitVodPlayer(napi_env, JsFunctionList& list)
{
    AddUnbuilt(list, kVodPlayer);
}

void JniInitDownloadService(napi_env, JsFunctionList& list)
{
    AddUnbuilt(list, kDownload);
}
