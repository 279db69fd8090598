// Downloads one URL into one file: writes the body in blocks as it arrives,
// resumes a broken transfer with a Range from the bytes in the file, and
// reconnects when the server goes silent. Each answer's body goes where the
// answer places it (CDownloadAnswer); one that cannot be placed after the
// bytes held, or describes another length than the first answer announced,
// starts the file again from byte 0. The file is complete only when it holds
// the length announced, or, without one, when the body ended with its
// connection. Asking again goes at the retry pace: a server that keeps
// giving answers that are not the file is given up; a transfer that brings
// no byte for the stall bound, or whose body ends short of its length, is a
// failed try; one that cannot be reached is waited out when forced. Every
// wait ends once the file brought no byte for the patience bound. A
// transfer broken off by a server that takes no ranges ends as a failure.
//
// Runs on the thread that calls Init (its client and timers call back
// there); the owner hears OnInit and OnEnd on that thread, posted to it when
// Init ran on the main thread. Reference counted from zero; a posted
// callback holds a reference until it has run.
#pragma once

#include <cstdio>
#include <string>

#include "base/msg.h"
#include "base/reference_control.h"
#include "base/retry_pace.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/download_answer.h"
#include "http/download_store.h"
#include "http/fetch_patience.h"
#include "http/http_client.h"
#include "http/http_url.h"

class CHttpSimpleGet;
class CThreadWrapper;

class IHttpSimpleGetSink
{
public:
    // The first answer arrived (0), or what kept it from coming.
    virtual void OnInit(int nResult, CHttpSimpleGet* pGet) = 0;
    // The file is complete (0), or the download failed after it began.
    virtual void OnEnd(int nResult, CHttpSimpleGet* pGet) = 0;

protected:
    ~IHttpSimpleGetSink() = default;
};

class CHttpSimpleGet : public IHttpClientSink,
                       public CTimerWrapperSink,
                       public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CHttpSimpleGet() = default;
    ~CHttpSimpleGet() override;
    CHttpSimpleGet(const CHttpSimpleGet&) = delete;
    CHttpSimpleGet& operator=(const CHttpSimpleGet&) = delete;

    // 0 started; 10015 already running or destroyed; 10008 an empty or
    // refused address; 10001 the file cannot be opened. bforce2Get: failed
    // connections are tried again instead of reported. bAppend: the bytes
    // in the file are kept and the rest asked for; else the file is emptied.
    int Init(const std::string& strURL, const std::string& strSaveFile, IHttpSimpleGetSink* pSink,
             BOOL bforce2Get, BOOL bAppend);
    BOOL IsDownloading() const;
    // Stops for good: no callback and no connection after it.
    int Destroy();
    // bRemove: the file goes.
    int CloseFile(unsigned char bRemove)
    {
        if (bRemove && !m_store.Path().empty()) {
            std::remove(m_store.Path().c_str());
        }
        return RV_OK;
    }

    const std::string& GetURL() const { return m_strURL; }
    const std::string& GetSaveFile() const { return m_store.Path(); }
    // Bytes in the file against the length announced, 0 while none was.
    DWORD GetDownloadPercent() const;
    // Bytes in the file, those from before Init included.
    DWORD GetDownloadSize() const { return m_store.Held(); }
    // Since when the file brought no byte: from Init, or its last byte.
    const CFetchPatience& Patience() const { return m_patience; }

    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    void OnConnect(int inResult, IHttpClient* client) override;
    void OnTimer(CTimerWrapper* timer) override;

private:
    // Runs a callback on m_calling; holds the downloader until it has run.
    class CCallbackMsg : public IMsg
    {
    public:
        CCallbackMsg(CHttpSimpleGet* get, BOOL bInit, int result) : m_get(get), m_bInit(bInit), m_result(result) {}
        int OnMsgHandled() override;

    private:
        CSmartPointer<CHttpSimpleGet> m_get;
        BOOL m_bInit;
        int m_result;
    };

    int OpenSaveFile(const std::string& path, BOOL bAppend);
    int HttpConnect();
    void DropClient();
    // The first answer of a connection; false when the data goes no further.
    bool OnAnswer();
    // OnInit(0): false when the owner stopped the download meanwhile.
    bool TellStarted();
    // The answer is no part of the file: it starts again from byte 0.
    void Restart();
    // The transfer ended before the file is whole: the rest is asked for.
    void Resume();
    void Complete();
    // The download is over with result: its connection goes, the owner hears
    // (OnInit while no answer was taken).
    void End(int result);
    void Callback(BOOL bInit, int nResult);
    // OnInit (bInit) or OnEnd, the downloader held across the call.
    void TellSink(BOOL bInit, int nResult)
    {
        CSmartPointer<CHttpSimpleGet> keep(this);
        if (bInit) {
            m_pSink->OnInit(nResult, this);
        } else {
            m_pSink->OnEnd(nResult, this);
        }
    }

    std::string m_strURL;
    CSmartPointer<CHttpUrl> m_url;
    IHttpSimpleGetSink* m_pSink = nullptr;
    CSmartPointer<IHttpClient> m_httpclient;
    CTimerWrapper m_reconnectTimer;
    CTimerWrapper m_stallTimer;
    CDownloadStore m_store;
    CDownloadAnswer m_answer;
    CRetryPace m_pace;
    CFetchPatience m_patience;
    // The current answer's body length (kUnknownLength: until the close),
    // and its bytes received.
    DWORD m_dwLength = CDownloadAnswer::kUnknownLength;
    DWORD m_dwRecved = 0;
    BOOL m_bSupportContinue = TRUE;
    BOOL m_firstAnswer = FALSE;
    BOOL m_bforce2Get = FALSE;
    DWORD m_lastRecvTick = 0;
    CThreadWrapper* m_working = nullptr;
    CThreadWrapper* m_calling = nullptr;
    BOOL m_bDestroy = FALSE;
    BOOL m_callbackPending = FALSE;
};
