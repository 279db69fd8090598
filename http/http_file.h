// An HTTP client over a local file, for "file://" addresses: its sink sees
// what a finished download looks like (OnConnect, the whole file as one
// package, OnDisconnect). There is no request and no response head, so the
// operations on them refuse. Files above 1 MiB are refused.
//
// Used on one thread: the delivery runs on a zero-delay timer there (or at
// once with HTTP_OPT_DELIVER_AT_ONCE). Reference counted; the last release
// deletes it from that thread's next timer pass.
#pragma once

#include <cstdio>
#include <string>

#include "base/reference_control_timer_delete.h"
#include "base/timer_wrapper.h"
#include "http/http_client.h"
#include "http/http_url.h"

enum : unsigned int {
    // BYTE: AsyncOpen delivers the file before it returns.
    HTTP_OPT_DELIVER_AT_ONCE = 301,
};

class CHttpFile : public IHttpClient,
                  public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>,
                  public CTimerWrapperSink
{
public:
    // The largest file delivered; the whole of it is held in memory.
    static constexpr long kMaxFileSize = 1048576;
    static constexpr size_t kReadPiece = 8192;

    CHttpFile() = default;
    ~CHttpFile() override;
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    uint32_t AddReference() override { return CReferenceControlTimerDeleteT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlTimerDeleteT::ReleaseReference(); }

    // A "file://" URL: the file its path names.
    BOOL Initialize(CHttpUrl* url);
    // Opens the file for reading; FALSE while one is open, or when it cannot be.
    BOOL Initialize(const std::string& fileName);

    int AsyncOpen(IHttpClientSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    // Closes the file and forgets the sink; no callback follows.
    int Disconnect(int reason) override;
    int SetOption(unsigned int option, void* arg) override;

    // No transport, request or response: each refuses with 10004.
    int OpenWithSink(ITransportSink* sink) override;
    int SendData(CDataPackage& data) override;
    int GetOption(unsigned int option, void* arg) override;
    int GetUrl(CHttpUrl*& out) override;
    int SetOrAddRequestHeader(const std::string& name, const std::string& value) override;
    int SetRequestMethod(const std::string& name) override;
    int SetPath(const std::string& path) override;
    int GetRequestMethod(std::string& out) override;
    int GetResponseStatus(int& out) override;
    int GetResponseHeader(const std::string& name, std::string& out) override;

    // The delivery.
    void OnTimer(CTimerWrapper* timer) override;

private:
    std::string m_fileName;
    FILE* m_fileGet = nullptr;
    IHttpClientSink* m_sink = nullptr;
    CTimerWrapper m_timer;
    bool m_deliverAtOnce = false;
};
