#include "napi/download_sink.h"

#include <string>

#include "napi/js_call_args.h"
#include "napi/js_trace.h"

namespace {

std::string Id(const char* id)
{
    return id != nullptr ? id : "";
}

}  // namespace

DownloadSink::DownloadSink(napi_env env, napi_value jsSink)
{
    m_safeThread.InitNativeFunction(env, jsSink, &CallJsSinkMethod);
}

void DownloadSink::OnStatus(const char* id, DownloadStatus status)
{
    TraceJsCall("OnStatus");
    m_safeThread.QueueCall("OnStatus", JsArgs(Id(id), status));
}

void DownloadSink::OnProcess(const char* id, BYTE percent)
{
    TraceJsCall("OnProcess");
    m_safeThread.QueueCall("OnProcess", JsArgs(Id(id), percent));
}

void DownloadSink::OnRecordInfo(const char* id, CRecordInfo info)
{
    TraceJsCall("OnRecordInfo");
    m_safeThread.QueueCall("OnRecordInfo", JsArgs(Id(id), info.strStarttime, info.strStorage, info.strDuration));
}
