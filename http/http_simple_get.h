// Downloads one URL into one file: the body is appended in blocks as it
// arrives, so the file can be read while it grows; a broken transfer
// resumes with a Range from the bytes on disk, a 416 starts it over, and a
// connection silent for 30 s is replaced.
//
// Lives on the thread that calls Init: the connection, both timers and the
// sink's callbacks all run there. Reference counted (owners hold it in a
// CSmartPointer) and Destroy'ed before they drop it.
#pragma once

#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "http/http_client.h"

class CHttpSimpleGet;

class IHttpSimpleGetSink
{
public:
    // 0 at the first answer 200/206; 10001 for another status; the
    // connection's reason when it failed before any answer.
    virtual void OnInit(int nResult, CHttpSimpleGet* pGet) = 0;
    // 0 when the whole body is in the file; 10001 when a reconnection failed
    // or the file cannot be opened; 10018 for a short write.
    virtual void OnEnd(int nResult, CHttpSimpleGet* pGet) = 0;

protected:
    ~IHttpSimpleGetSink() = default;
};

class CHttpSimpleGet : public IHttpClientSink,
                       public CTimerWrapperSink,
                       public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    static constexpr DWORD kUnknown = 0xFFFFFFFF;
    static constexpr size_t kWriteBlock = 32768;
    static constexpr double kReconnectSeconds = 0.1;
    static constexpr long kStallCheckSeconds = 15;
    static constexpr DWORD kStallMs = 30000;

    CHttpSimpleGet();
    ~CHttpSimpleGet() override;

    // bforce2Get: a failed connection is tried again after 0.1 s instead of
    // being reported. bAppend: keep the file's bytes and ask for the rest.
    // 0; 10015 while running or after Destroy; 10008 for a URL that does not
    // parse; 10001 when the file cannot be opened.
    int Init(const std::string& strURL, const std::string& strSaveFile, IHttpSimpleGetSink* pSink,
             BOOL bforce2Get, BOOL bAppend);
    // Stops for good; no callback follows.
    int Destroy();
    BOOL IsDownloading() const
    {
        return m_httpclient.Get() != nullptr || m_url.Get() != nullptr || m_reconnectTimer.IsScheduled();
    }
    const std::string& GetURL() const { return m_strURL; }
    const std::string& GetSaveFile() const { return m_strSaveFile; }

    void OnConnect(int result, IHttpClient* client) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    void OnTimer(CTimerWrapper* timer) override;

private:
    int HttpConnect();
    void DropClient();
    // The first piece of a connection's answer; false when it ended the answer.
    bool OnFirstAnswer();
    // Writes the buffer behind the file's bytes; 10001 or 10018 on failure.
    int SaveData();
    // The file starts over from byte 0.
    void Restart();
    void Complete();
    void Callback(bool bInit, int nResult);

    std::string m_strURL;
    CSmartPointer<CHttpUrl> m_url;
    IHttpSimpleGetSink* m_pSink = nullptr;
    CSmartPointer<IHttpClient> m_httpclient;
    std::string m_strSaveFile;
    CTimerWrapper m_reconnectTimer;
    CTimerWrapper m_stallTimer;
    std::string m_buffer;
    // Length of the whole resource; kUnknown before the first answer or
    // when the server gives none (the body then ends with the connection).
    DWORD m_dwLength = kUnknown;
    // Bytes of the resource on disk or in the buffer; the Range start.
    DWORD m_dwRecved = 0;
    bool m_bAnswered = false;
    bool m_bSupportContinue = true;
    bool m_bFirstPiece = false;
    bool m_bforce2Get = false;
    DWORD m_dwLastRecvTick = 0;
    bool m_bDestroy = false;
};
