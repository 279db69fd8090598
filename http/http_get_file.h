// Downloads one URL at a time into a file (resuming a partial one with a
// Range) or into memory, over a direct HTTP client: reconnects after a
// dropped or stalled transfer, can fall back from a first address to a
// second, and queues requests that arrive while it is busy. Each answer's
// body goes where the answer places it (CDownloadAnswer); one that cannot be
// placed after the bytes held, or describes another length than the first
// answer announced, starts the download again from byte 0. Asking again
// goes at the retry pace; a server that keeps giving answers that are not
// the file is given up.
//
// Lives on the thread that made it: its client and timers call back there,
// and so does the owner's sink. Reference counted from zero; the last
// release deletes it, also from inside the sink's call.
#pragma once

#include <list>
#include <string>

#include "base/reference_control.h"
#include "base/retry_pace.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "http/download_answer.h"
#include "http/download_store.h"
#include "http/http_client.h"
#include "http/http_url.h"

class IHttpGetFile;

class IHttpGetFileSink
{
public:
    // The download ended: 0 done; 10011 not found; 10001 another status or a
    // transfer that could not go on; 20014 answers that kept not being the
    // file; else the connection's reason.
    virtual void OnDownloadResult(int result, IHttpGetFile* file) = 0;
    virtual void OnDownloadPercent(BYTE percent, IHttpGetFile* file) = 0;

protected:
    ~IHttpGetFileSink() = default;
};

class IHttpGetFile : public IReferenceControl
{
public:
    // strSaveFile empty: the data stays in memory (GetFileData). bRetry:
    // failed connects and early disconnects are tried again. b404ForceGet:
    // a 404 starts the download over like a 416. Queued while busy (0).
    virtual int Downlaod(const std::string& strURL, IHttpGetFileSink* sink, const std::string& strSaveFile,
                         BOOL bRetry, BOOL b404ForceGet) = 0;
    // Connects to strProxyURL first and to strURL when that fails.
    virtual int DownloadWithProxy(const std::string& strURL, const std::string& strProxyURL,
                                  IHttpGetFileSink* sink, const std::string& strSaveFile, BOOL bRetry,
                                  BOOL b404ForceGet) = 0;
    virtual BYTE GetDownloadPercent() = 0;
    // Ends the current download without a callback and drops its data.
    virtual void Cancel() = 0;
    // Memory mode: the data, owned by the downloader; null otherwise.
    virtual CDataPackage* GetFileData() = 0;
    // bFull: the whole address; else its path and query.
    virtual std::string GetURI(unsigned char bFull) = 0;
    virtual std::string GetSaveFileName() = 0;

protected:
    virtual ~IHttpGetFile() = default;
};

class CHttpGetFile : public IHttpGetFile,
                     public IHttpClientSink,
                     public CTimerWrapperSink,
                     public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    static constexpr double kNextRequestSeconds = 0.5;
    static constexpr long kStallCheckSeconds = 30;
    static constexpr DWORD kStallLimitMs = 60000;
    // Stalls (a minute or more apart) after which failed connects are no
    // longer retried.
    static constexpr WORD kMaxStalls = 10;

    CHttpGetFile() = default;
    ~CHttpGetFile() override;
    CHttpGetFile(const CHttpGetFile&) = delete;
    CHttpGetFile& operator=(const CHttpGetFile&) = delete;

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int Downlaod(const std::string& strURL, IHttpGetFileSink* sink, const std::string& strSaveFile, BOOL bRetry,
                 BOOL b404ForceGet) override;
    int DownloadWithProxy(const std::string& strURL, const std::string& strProxyURL, IHttpGetFileSink* sink,
                          const std::string& strSaveFile, BOOL bRetry, BOOL b404ForceGet) override;
    BYTE GetDownloadPercent() override;
    void Cancel() override;
    CDataPackage* GetFileData() override;
    std::string GetURI(unsigned char bFull) override { return bFull ? m_strURL : m_strPath; }
    std::string GetSaveFileName() override { return m_strSaveFile; }

    void OnConnect(int inResult, IHttpClient* client) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    void OnTimer(CTimerWrapper* timer) override;

    // "https://host:port/..." becomes "http://host/..."; others stay.
    static std::string RewriteAddress(const std::string& address);

private:
    class CWaitRequest
    {
    public:
        std::string url;
        std::string realUrl;
        IHttpGetFileSink* sink;
        std::string saveFile;
        BYTE retry;
        BYTE force404;
    };

    int Enqueue(const CWaitRequest& request);
    int Start(const CWaitRequest& request);
    int HttpConnect();
    void DropClient();
    // The first answer of a connection; false when its data goes no further.
    bool OnAnswer();
    void HandleDisconnect(int reason);
    // The answer is no part of the file: it starts again from byte 0, or
    // the download ends with spentResult once that kept happening.
    void Restart(int spentResult);
    // The transfer ended before the file is whole: the rest is asked for.
    void Resume();
    void End(int result);
    void TellPercent(BYTE percent);
    void Schedule(CTimerWrapper& timer, const CTimeValueWrapper& interval);

    CSmartPointer<CHttpUrl> m_url;
    IHttpGetFileSink* m_sink = nullptr;
    CSmartPointer<IHttpClient> m_httpclient;
    std::string m_strSaveFile;
    CTimerWrapper m_connect_timer;
    CTimerWrapper m_check_timer;
    CTimerWrapper m_next_timer;
    CDownloadStore m_store;
    CDownloadAnswer m_answer;
    CRetryPace m_pace;
    // Bytes held before this download's answers: the percentages count the
    // bytes after them.
    DWORD m_heldAtStart = 0;
    // The current answer's body length (kUnknownLength: until the close),
    // and its bytes received.
    DWORD m_dwLength = CDownloadAnswer::kUnknownLength;
    DWORD m_dwRecved = 0;
    BYTE m_bSupportContinue = 1;
    BYTE m_bWaitHead = 0;
    BYTE m_bRetry = 0;
    BYTE m_b404ForceGet = 0;
    DWORD m_last_data_tick = 0;
    std::string m_strURL;
    std::string m_strRealURL;
    std::string m_strPath;
    BYTE m_bUseRealURL = 0;
    std::list<CWaitRequest> m_waitList;
    WORD m_stall_count = 0;
};

// A new downloader with no reference: the caller's smart pointer takes the
// first one.
IHttpGetFile* CreateHttpGetFile();
