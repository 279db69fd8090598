// The downloader group: the process's one recording download service and
// its JS sink. A second "InitDownloadService" while one exists is refused
// and changes nothing, so the sink the service uses is never freed under it.
#include <memory>

#include "napi/download_sink.h"
#include "napi/js_function_table.h"
#include "napi/js_trace.h"
#include "napi/js_value_makers.h"
#include "napi/recorded_handles.h"
#include "playback/entry/entry_functions.h"

namespace {

// JS thread only.
IDownloadService* mGlDownloadService = nullptr;
std::unique_ptr<DownloadSink> mGlDownloadSink;

napi_value InitDownloadService(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("InitDownloadService", info, params, 6)) {
        return nvNumber<int>(env, -1);
    }
    // A sink that is not an object would hear nothing of the downloads.
    if (mGlDownloadService != nullptr || !params[5].isObject()) {
        return nvBoolean(env, false);
    }
    mGlDownloadService = CreateDownloadService(params[0].toInt64(), params[1].toInt64(), Text(params[2]),
                                               Text(params[3]), Text(params[4]));
    if (mGlDownloadService == nullptr) {
        SDK_LOG_INFO("RAVLO %{public}s>>Create Download Service failed>>>>>>", "InitDownloadService");
        return nvBoolean(env, false);
    }
    mGlDownloadSink = std::make_unique<DownloadSink>(env, params[5].value());
    return nvBoolean(env, true);
}

napi_value ReleaseDownLoadService(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    BeginJsCall("ReleaseDownLoadService", info, params, 0);
    ReleaseDownloadService();
    return nvBoolean(env, true);
}

// True for a download that started, whose course then reaches the sink;
// false for one refused at the call, of which the sink hears nothing.
napi_value Download(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    if (!BeginJsCall("Download", info, params, 3)) {
        return nvNumber<int>(env, -1);
    }
    if (mGlDownloadService == nullptr) {
        return nvBoolean(env, false);
    }
    const int result = mGlDownloadService->Downlod(Text(params[0]).c_str(), Text(params[1]).c_str(),
                                                   Text(params[2]).c_str(), mGlDownloadSink.get());
    return nvBoolean(env, RV_SUCCEEDED(result));
}

napi_value StopDownload(napi_env env, napi_callback_info info)
{
    JniParams params(env);
    BeginJsCall("StopDownload", info, params, 0);
    if (mGlDownloadService != nullptr) {
        mGlDownloadService->Stop();
    }
    return nvBoolean(env, true);
}

}  // namespace

void ReleaseDownloadService()
{
    if (mGlDownloadService != nullptr) {
        // The service first: it can no longer call the sink deleted after it.
        DestroyDownloadService(mGlDownloadService);
        mGlDownloadService = nullptr;
    }
    mGlDownloadSink.reset();
}

void JniInitDownloadService(napi_env, JsFunctionList& list)
{
    AddJsFunction(list, "InitDownloadService", &InitDownloadService);
    AddJsFunction(list, "ReleaseDownLoadService", &ReleaseDownLoadService);
    AddJsFunction(list, "Download", &Download);
    AddJsFunction(list, "StopDownload", &StopDownload);
}
