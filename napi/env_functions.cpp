// The environment group: set up, pump and tear down the library as a whole.
// None of them writes the entry trace line.
#include "napi/js_function_table.h"

#include <cstdint>
#include <optional>

#include "napi/js_value_makers.h"
#include "napi/live_players.h"
#include "napi/recorded_handles.h"
#include "napi/st_value.h"
#include "net/connector/proxy_query.h"
#include "playback/entry/entry_functions.h"

namespace {

// The application's TCP destination query: it keeps every destination.
class JNIProxy : public IProxyQuery
{
public:
    BOOL QueryAddress(const char*, unsigned short, char*, unsigned short&) override { return TRUE; }
};

int32_t Low32(int64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The form of the functions that need an argument: -1 without one, else
// `action` runs on the arguments and the answer is 1.
template <class Action>
napi_value WithArguments(napi_env env, napi_callback_info info, Action action)
{
    JniParams params(env);
    params.Init(info);
    if (params.size() == 0) {
        return nvNumber<int>(env, -1);
    }
    action(params);
    return nvNumber<int>(env, 1);
}

napi_value InitEnv(napi_env env, napi_callback_info info)
{
    return WithArguments(env, info, [](const JniParams& params) {
        InitOfflinePlayEnv(params[0].toBool(), static_cast<VideoRawType>(Low32(params[1].toInt64())),
                           Low32(params[2].toInt64()), static_cast<AudioSampleSizeType>(Low32(params[3].toInt64())),
                           params[4].toBool(), static_cast<DWORD>(Low32(params[5].toInt64())));
    });
}

napi_value ClearEnv(napi_env env, napi_callback_info)
{
    ReleaseLivePlayers();
    ReleaseOfflinePlayers();
    ReleaseDownloadService();
    ClearOfflinePlayEnv();
    return nvNumber<int>(env, 1);
}

napi_value OpHeartBeat(napi_env env, napi_callback_info)
{
    OPHeartBeat();
    return nvNumber<int>(env, 1);
}

napi_value SetTcpProxy(napi_env env, napi_callback_info info)
{
    return WithArguments(env, info, [](const JniParams&) {
        // One query for the life of the process: connectors may ask it at any time.
        static JNIProxy proxy;
        ::SetTcpProxy(&proxy);
    });
}

napi_value netChange(napi_env env, napi_callback_info)
{
    NetChange();
    return nvNumber<int>(env, 1);
}

// A level that is not a number of the native type is refused, not wrapped.
napi_value SetLogLevel(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    params.Init(info);
    const std::optional<int> level = NumberIn<int>(params[0]);
    if (!level) {
        return nvNumber<int>(env, -1);
    }
    set_log_level(*level);
    return nvNumber<int>(env, 1);
}

}  // namespace

void InitEnv(napi_env, JsFunctionList& list)
{
    AddJsFunction(list, "InitEnv", &InitEnv);
    AddJsFunction(list, "ClearEnv", &ClearEnv);
    AddJsFunction(list, "OpHeartBeat", &OpHeartBeat);
    AddJsFunction(list, "SetTcpProxy", &SetTcpProxy);
    AddJsFunction(list, "netChange", &netChange);
    AddJsFunction(list, "SetLogLevel", &SetLogLevel);
}
