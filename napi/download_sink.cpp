/*
 * Packs the values of each downloader report as JS arguments and queues them on the thread-safe
 * function set up by the constructor, so a report does not wait for the JS method.
 */
#include "napi/download_sink.h"

#include "napi/js_call_args.h"
#include "napi/js_trace.h"

DownloadSink::DownloadSink(napi_env env, napi_value jsSink)
{
    m_safeThread.InitNativeFunction(env, jsSink, &CallJsSinkMethod);
}

void DownloadSink::OnStatus(const char* id, DownloadStatus status)
{
    TraceJsCall("OnStatus");
    m_safeThread.QueueCall("OnStatus", JsArgs(JsText(id), status));
}

void DownloadSink::OnProcess(const char* id, BYTE percent)
{
    TraceJsCall("OnProcess");
    m_safeThread.QueueCall("OnProcess", JsArgs(JsText(id), percent));
}

void DownloadSink::OnRecordInfo(const char* id, CRecordInfo info)
{
    TraceJsCall("OnRecordInfo");
    // The JS method receives id, start time, storage and duration in this order.
    m_safeThread.QueueCall("OnRecordInfo", JsArgs(JsText(id), info.strStarttime, info.strStorage, info.strDuration));
}
