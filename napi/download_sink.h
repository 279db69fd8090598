// The recording downloader's JS sink: each report becomes a queued call of
// the JS sink object's method of the same name, with the download id first.
// Made by "InitDownloadService" and deleted by "ReleaseDownLoadService"
// after the service, both on the JS thread, where the downloader reports
// too. Its queued calls still reach the JS object after it is gone.
#pragma once

#include <napi/native_api.h>

#include "napi/safe_thread.h"
#include "playback/download/record_download_imp.h"

class DownloadSink : public IDownloadSink
{
public:
    DownloadSink(napi_env env, napi_value jsSink);
    virtual ~DownloadSink() = default;
    DownloadSink(const DownloadSink&) = delete;
    DownloadSink& operator=(const DownloadSink&) = delete;

    void OnStatus(const char* id, DownloadStatus status) override;
    void OnProcess(const char* id, BYTE percent) override;
    void OnRecordInfo(const char* id, CRecordInfo info) override;

private:
    CxSafeThread m_safeThread;
};
