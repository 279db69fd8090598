/*
 * Carries a request through asynchronous steps: a start call parses the address and connects,
 * OnConnect sends, OnReceive gathers or streams the answer, and EndRequest tells the sink. A
 * non-null m_url means that a request is running; ParseUrl sets it and it is cleared before the
 * final sink call. One timer serves two purposes, told apart by m_watching: looking for silence,
 * or waiting to reconnect. A lost connection or a silent server leads back to Connect while
 * m_tryNum allows, with the same headers and body. OnConnect, OnReceive and OnDisconnect ignore a
 * client other than m_http_get.
 */
#include "http/net_http_request.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/download_answer.h"
#include "http/fetch_patience.h"
#include "http/http_base.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"

namespace {

using CRequestLock = CLockObjT<CRecursiveMutexWrapper>;
// A silence is found within a third of its bound.
constexpr int kWatchLooks = 3;

}  // namespace

IHttpRequest* CreateHttpRequest()
{
    return new (std::nothrow) CNetHttpRequest();
}

// The timer and the client call back into this object, so both are stopped before the bodies are
// released.
CNetHttpRequest::~CNetHttpRequest()
{
    m_timer.Cancel();
    DropClient();
    if (m_data != nullptr) {
        m_data->DestroyPackage();
    }
    DropRecvBody();
    for (CDataPackage* body : m_retiredBodies) {
        body->DestroyPackage();
    }
    RV_LOG_INFO_THIS("");
}

int CNetHttpRequest::Get(const std::string& url, IHttpRequestSink* pSink, DWORD dwTryNum, DWORD dwOffset,
                         BOOL b404Try)
{
    return StartGet(url, pSink, dwTryNum, dwOffset, b404Try, FALSE);
}

int CNetHttpRequest::StreamGet(const std::string& url, IHttpRequestSink* pSink, DWORD dwOffset)
{
    return StartGet(url, pSink, 1, dwOffset, FALSE, TRUE);
}

int CNetHttpRequest::Post(const std::string& url, CDataPackage& data, IHttpRequestSink* pSink, DWORD dwTryNum,
                          bool bJson)
{
    return StartWithBody(METHOD_POST, url, data, pSink, dwTryNum, bJson);
}

int CNetHttpRequest::Put(const std::string& url, CDataPackage& data, IHttpRequestSink* pSink, DWORD dwTryNum)
{
    return StartWithBody(METHOD_PUT, url, data, pSink, dwTryNum, false);
}

// Refuses to start while m_url is set, as that request is still running. A failed parse leaves
// m_url null, so the object can be started again. The sink is stored before Start because the
// answer is reported through it.
int CNetHttpRequest::StartGet(const std::string& url, IHttpRequestSink* pSink, DWORD dwTryNum, DWORD dwOffset,
                              BOOL b404Try, BOOL stream)
{
    RV_LOG_INFO_THIS((stream ? "stream," : "") << "url=" << AddressForLog(url) << ", dwTryNum=" << dwTryNum
                                               << ", pSink=" << static_cast<void*>(pSink)
                                               << ", dwOffset=" << dwOffset << (b404Try ? ", 404Try" : ""));
    m_urlText = url;
    if (m_url) {
        RV_LOG_WARN_THIS("wrong status,save url=" << AddressForLog(m_url->GetAsciiSpec())
                                                  << ",strURL=" << AddressForLog(url));
        return RV_ERROR_INVALID_STATE;
    }
    if (!ParseUrl(url)) {
        return RV_ERROR_FAILURE;
    }
    {
        CRequestLock lock(m_lock);
        m_pSink = pSink;
    }
    m_tryNum = dwTryNum;
    m_404Try = b404Try;
    m_dwOffset = dwOffset;
    m_stream = stream;
    const int rv = Start(METHOD_GET);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("wrong url=" << AddressForLog(url));
    }
    return rv;
}

// The body is duplicated into m_data so that a retry can send it without the caller's package;
// EndRequest destroys it.
int CNetHttpRequest::StartWithBody(Method method, const std::string& url, CDataPackage& data,
                                   IHttpRequestSink* pSink, DWORD dwTryNum, bool bJson)
{
    RV_LOG_INFO_THIS("method=" << method << ", url=" << AddressForLog(url) << ", dwTryNum=" << dwTryNum
                               << ", pSink=" << static_cast<void*>(pSink));
    RV_ASSERT_RETURN(m_url.Get() == nullptr, RV_ERROR_INVALID_STATE);
    m_urlText = url;
    m_json = bJson;
    if (!ParseUrl(url)) {
        return RV_ERROR_FAILURE;
    }
    CDataPackage* body = data.DuplicatePackage();
    if (body == nullptr) {
        // Without this the object would count as busy and refuse its next start.
        m_url = nullptr;
        return RV_ERROR_OUT_OF_MEMORY;
    }
    {
        CRequestLock lock(m_lock);
        m_pSink = pSink;
    }
    // A start that failed in Connect clears m_url but leaves its body here, so it is released now.
    if (m_data != nullptr) {
        m_data->DestroyPackage();
    }
    m_data = body;
    m_tryNum = dwTryNum;
    m_404Try = FALSE;
    m_dwOffset = 0;
    m_stream = FALSE;
    return Start(method);
}

bool CNetHttpRequest::ParseUrl(const std::string& url)
{
    CSmartPointer<CHttpUrl> parsed(new (std::nothrow) CHttpUrl());
    if (!parsed || !parsed->Initialize(url)) {
        RV_ASSERT_FAILED("bOK");
        return false;
    }
    m_url = parsed;
    return true;
}

// Resets what the last answer left, then picks a connection: a kept client to the same server
// sends at once, otherwise Connect opens a new one and OnConnect sends later. When Connect fails,
// m_url is cleared and the caller learns of it from the return value.
int CNetHttpRequest::Start(Method method)
{
    m_method = method;
    m_dwLength = kUnknown;
    m_hasLength = FALSE;
    m_dwRecvLen = 0;
    m_status = 0;
    DropRecvBody();
    if (m_http_get && !KeptClientServes()) {
        DropClient();
    }
    if (m_http_get) {
        // The connection kept from the last request carries this one.
        Send(TRUE);
        return RV_OK;
    }
    const int rv = Connect();
    if (RV_FAILED(rv)) {
        m_url = nullptr;
    }
    return rv;
}

bool CNetHttpRequest::KeptClientServes()
{
    CSmartPointer<CHttpUrl> connected;
    return RV_SUCCEEDED(m_http_get->GetUrl(connected.ParaOut())) && connected &&
           connected->IsSameServer(*m_url.Get());
}

int CNetHttpRequest::Connect()
{
    RV_ASSERT_RETURN(m_url.Get(), RV_ERROR_FAILURE);
    DropClient();
    int rv = CHttpManager::Instance()->Client(m_http_get.ParaOut(), m_url.Get(), CHttpManager::FLAG_VIA_PROXY);
    if (RV_FAILED(rv)) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return rv;
    }
    RV_LOG_INFO_THIS("m_http_get=" << static_cast<void*>(m_http_get.Get()));
    rv = m_http_get->AsyncOpen(this);
    if (RV_FAILED(rv)) {
        DropClient();
    }
    return rv;
}

int CNetHttpRequest::Send(BOOL keptClient)
{
    RV_ASSERT_RETURN(m_http_get.Get(), RV_ERROR_INVALID_STATE);
    // Each send uses up one try. With dwTryNum 3, the sends leave 2, 1 and 0, so the loss of the
    // third connection ends the request; kTryForever is not counted down.
    if (m_tryNum != 0 && m_tryNum != kTryForever) {
        --m_tryNum;
    }
    IHttpClient& client = *m_http_get.Get();
    if (keptClient) {
        // Only the path changes: the kept connection keeps its server.
        client.SetPath(m_url->GetPath());
    }
    BYTE noContentLength = m_method == METHOD_GET;
    client.SetOption(HTTP_OPT_NO_CONTENT_LENGTH, &noContentLength);
    BYTE part = m_stream;
    client.SetOption(HTTP_OPT_PART_CALLBACK, &part);
    // Set on every send, even for offset 0, so a kept client does not go on with the previous
    // request's offset.
    client.SetOrAddRequestHeader("RANGE", CDownloadAnswer::RangeFrom(m_dwOffset));

    m_dwRecvLen = 0;
    m_startTick = get_tick_count();
    m_bandwidth = kUnknown;
    m_lastByteTick = m_startTick;
    m_seenBytes = 0;
    m_heard = FALSE;
    Watch();

    // Indexed by Method, so the order must follow the enum values 0, 1 and 2.
    static const char* const kMethodNames[] = {"GET", "POST", "PUT"};
    client.SetRequestMethod(kMethodNames[m_method]);
    if (m_method == METHOD_GET) {
        CDataPackage empty(0, nullptr, 0, 0);
        return client.SendData(empty);
    }
    if (m_method == METHOD_POST) {
        client.SetOrAddRequestHeader("Content-Type",
                                     m_json ? "application/json" : "application/x-www-form-urlencoded");
    }
    RV_ASSERT_RETURN(m_data, RV_ERROR_INVALID_STATE);
    m_data->SavePackageReadPtr();
    const int rv = client.SendData(*m_data);
    // A retry sends the same body again.
    m_data->RewindPackage(TRUE);
    return rv;
}

// The header stays in m_headers for later requests too, and OnConnect sets it again on each new
// client; a client already held gets it at once. An empty name or value is refused.
int CNetHttpRequest::SetHeader(const std::string& strHeader, const std::string& strHeaderInfo)
{
    if (strHeader.empty() || strHeaderInfo.empty()) {
        RV_ASSERT_FAILED("!strHeader.empty() && !strHeaderInfo.empty()");
        return RV_ERROR_INVALID_ARG;
    }
    m_headers.push_back({strHeader, strHeaderInfo});
    if (m_http_get) {
        m_http_get->SetOrAddRequestHeader(strHeader, strHeaderInfo);
    }
    return RV_OK;
}

DWORD CNetHttpRequest::GetRecvLen(unsigned char withOffset)
{
    return m_dwRecvLen + (withOffset ? m_dwOffset : 0);
}

DWORD CNetHttpRequest::GetContentLength(unsigned char withOffset)
{
    if (m_dwLength == kUnknown) {
        return kUnknown;
    }
    return m_dwLength + (withOffset ? m_dwOffset : 0);
}

void CNetHttpRequest::SetSink(IHttpRequestSink* pSink)
{
    CRequestLock lock(m_lock);
    m_pSink = pSink;
}

void CNetHttpRequest::OnConnect(int result, IHttpClient* client)
{
    RV_LOG_INFO_THIS("inResult=" << result << ", url=" << AddressForLog(m_urlText)
                                 << ", httpclient=" << static_cast<void*>(client));
    if (client != m_http_get.Get()) {
        return;
    }
    // Declared before the lock so that it is destroyed after it: if the sink drops the last
    // outside reference, the mutex is unlocked before the object goes.
    CSmartPointer<CNetHttpRequest> keep(this);
    CRequestLock lock(m_lock);
    if (result != RV_OK) {
        OnConnectFailed();
        return;
    }
    for (const CHeader& header : m_headers) {
        client->SetOrAddRequestHeader(header.name, header.value);
    }
    // Part of a body from a lost attempt must not be joined to the new answer.
    DropRecvBody();
    Send(FALSE);
}

// A failed connect uses up a try as a send does. With one try left, the count falls to 0 and a
// last attempt follows after the retry pause; only a failure at 0 is reported.
void CNetHttpRequest::OnConnectFailed()
{
    DropClient();
    if (m_tryNum == 0) {
        CDataPackage empty(0, nullptr, 0, 0);
        EndRequest(RV_ERROR_FAILURE, empty, FALSE);
        return;
    }
    if (m_tryNum != kTryForever) {
        --m_tryNum;
    }
    Schedule(m_intervals.retry);
}

void CNetHttpRequest::OnReceive(CDataPackage& data, ITransport* transport)
{
    if (transport != static_cast<ITransport*>(m_http_get.Get())) {
        return;
    }
    CSmartPointer<CNetHttpRequest> keep(this);
    CRequestLock lock(m_lock);
    if (!m_url) {
        // The rest of an answer on a kept connection, after its request ended.
        RV_LOG_WARN_THIS("data without a request, len=" << data.GetPackageLength());
        return;
    }
    // A body that stops coming is a failed try, as a silent server is.
    m_lastByteTick = get_tick_count();
    m_heard = TRUE;
    Watch();
    BYTE keepAlive = 0;
    m_http_get->GetOption(HTTP_OPT_KEEP_ALIVE, &keepAlive);
    int status = 0;
    m_http_get->GetResponseStatus(status);
    m_status = status;

    if (status == 200 || status == 206) {
        OnBody(data, keepAlive);
        return;
    }
    // 416 means the range starts past the end of the resource, so a resumed download has nothing
    // left to fetch and ends as a success with no data.
    if (status == 416) {
        // A streamed 416 may still have body bytes on the way.
        CDataPackage empty(0, nullptr, 0, 0);
        EndRequest(RV_OK, empty, keepAlive && !m_stream);
        return;
    }
    if (status == 404 && m_404Try && m_tryNum != 0) {
        DropClient();
        Schedule(m_intervals.retry);
        return;
    }
    RV_LOG_ERROR_THIS("Status=" << status << ", url=" << AddressForLog(m_urlText));
    EndRequest(RV_ERROR_NETWORK_UNKNOWN_STATUS, data, FALSE);
}

// For a partial answer Content-Length counts only the part sent, so it is compared with
// m_dwRecvLen without the offset: a 5000-byte file asked for from 1000 is complete after 4000
// bytes.
void CNetHttpRequest::OnBody(CDataPackage& data, BYTE keepAlive)
{
    // kUnknown marks a length not yet looked for, so later pieces skip this. A missing header
    // gives 0 with m_hasLength false, unlike a real Content-Length of 0.
    if (m_dwLength == kUnknown) {
        std::string length;
        m_hasLength = RV_SUCCEEDED(m_http_get->GetResponseHeader("Content-Length", length));
        m_dwLength = m_hasLength ? static_cast<DWORD>(std::strtoul(length.c_str(), nullptr, 10)) : 0;
    }
    m_dwRecvLen += data.GetPackageLength();
    const BOOL complete = m_hasLength && m_dwRecvLen >= m_dwLength;
    if (m_stream) {
        if (!complete) {
            CallSink(1, data);
            return;
        }
        RV_LOG_INFO_THIS("stream complet, url=" << AddressForLog(m_urlText));
        EndRequest(RV_OK, data, keepAlive);
        return;
    }
    CDataPackage* piece = data.DuplicatePackage();
    RV_ASSERT_RETURN_VOID(piece);
    if (m_recvBody == nullptr) {
        m_recvBody = piece;
    } else {
        m_recvBody->Append(piece);
    }
    // Without a length the client hands the body over whole, at the close.
    if (m_hasLength && !complete) {
        return;
    }
    RV_LOG_INFO_THIS("completed, url=" << AddressForLog(m_urlText));
    // The client is dropped here even if the server would keep the connection; m_recvBody stays
    // readable through GetRecvData until the next start.
    EndRequest(RV_OK, *m_recvBody, FALSE);
}

void CNetHttpRequest::OnSend(ITransport* /*transport*/)
{
    RV_ASSERT_FAILED("!\"CNetHttpRequest::OnSend\"");
}

void CNetHttpRequest::OnDisconnect(int reason, ITransport* transport)
{
    if (transport != static_cast<ITransport*>(m_http_get.Get())) {
        return;
    }
    CSmartPointer<CNetHttpRequest> keep(this);
    CRequestLock lock(m_lock);
    RV_LOG_INFO_THIS("reason=" << reason << ", m_dwRecvLen=" << m_dwRecvLen << ",m_dwLength=" << m_dwLength
                               << ", url=" << AddressForLog(m_urlText));
    DropClient();
    if (!m_url) {
        // A kept connection closed after its request had ended.
        return;
    }
    if (m_watching) {
        m_timer.Cancel();
        m_watching = FALSE;
    }
    CDataPackage empty(0, nullptr, 0, 0);
    if (m_stream && m_dwLength != kUnknown && !m_hasLength) {
        // A streamed body without a length ends with its connection.
        RV_LOG_INFO_THIS("stream complet, url=" << AddressForLog(m_urlText));
        EndRequest(RV_OK, empty, FALSE);
        return;
    }
    if (m_tryNum == 0) {
        EndRequest(RV_ERROR_FAILURE, empty, FALSE);
        return;
    }
    Schedule(m_intervals.retry);
}

// Two kinds of tick arrive here. With m_watching set it is a look for silence, which watches on if
// the bound has not passed; otherwise the retry pause is over. A silent server with tries left
// joins the second path: Connect drops its client and opens a new one.
void CNetHttpRequest::OnTimer(CTimerWrapper* /*timer*/)
{
    CSmartPointer<CNetHttpRequest> keep(this);
    CRequestLock lock(m_lock);
    if (!m_url) {
        return;
    }
    if (m_watching) {
        m_watching = FALSE;
        if (!Silent()) {
            Watch();
            return;
        }
        RV_LOG_WARN_THIS("no answer or no byte, m_tryNum=" << m_tryNum << ", url=" << AddressForLog(m_urlText));
        // The silent server had every try it was given.
        if (m_tryNum == 0) {
            CDataPackage empty(0, nullptr, 0, 0);
            EndRequest(RV_ERROR_FAILURE, empty, FALSE);
            return;
        }
    }
    if (RV_FAILED(Connect())) {
        OnConnectFailed();
    }
}

// The object is made idle before the sink is called, since the sink may start the next request
// from inside the call: the timer is stopped, m_url cleared and the bandwidth measured first.
// Anything placed after CallSink would act on that new request.
void CNetHttpRequest::EndRequest(int result, CDataPackage& data, BOOL keepClient)
{
    if (!keepClient) {
        DropClient();
    }
    if (m_watching) {
        m_timer.Cancel();
        m_watching = FALSE;
    }
    m_url = nullptr;
    if (m_data != nullptr) {
        m_data->DestroyPackage();
        m_data = nullptr;
    }
    MeasureBandwidth();
    if (m_recvBody != nullptr || m_stream) {
        RV_LOG_INFO_THIS((m_stream ? "unexpected" : "completed") << " result=" << result
                                                                 << ", url=" << AddressForLog(m_urlText));
    }
    CallSink(result, data);
}

void CNetHttpRequest::CallSink(int result, CDataPackage& data)
{
    CSmartPointer<CNetHttpRequest> keep(this);
    CRequestLock lock(m_lock);
    if (m_pSink == nullptr) {
        return;
    }
    ++m_sinkCalls;
    m_pSink->OnRequestEnd(result, this, data);
    // Calls nest when a sink starts a request that reports before the outer call returns. Retired
    // bodies are destroyed only when the outermost call is done, as it may still be reading one.
    if (--m_sinkCalls == 0) {
        for (CDataPackage* body : m_retiredBodies) {
            body->DestroyPackage();
        }
        m_retiredBodies.clear();
    }
}

void CNetHttpRequest::DropRecvBody()
{
    if (m_recvBody == nullptr) {
        return;
    }
    // The sink may have been given this body as its data, and starting a request from inside
    // OnRequestEnd leads here before that call returns.
    if (m_sinkCalls > 0) {
        m_retiredBodies.push_back(m_recvBody);
    } else {
        m_recvBody->DestroyPackage();
    }
    m_recvBody = nullptr;
}

// Clearing m_http_get also makes later callbacks from the old client fail the comparison at their
// start.
void CNetHttpRequest::DropClient()
{
    if (m_http_get) {
        m_http_get->Disconnect(0);
        m_http_get = nullptr;
    }
}

void CNetHttpRequest::Schedule(const CTimeValueWrapper& interval)
{
    m_watching = FALSE;
    m_timer.Schedule(this, interval, 1);
}

void CNetHttpRequest::Watch()
{
    // The shorter bound sets the pace, since the stall bound may take over from the watchdog
    // between looks. If it were 15 s, there would be a look every 5 s.
    const int64_t shorter = std::min(m_intervals.watchdog.GetTotalInMsec(), CFetchPatience::Stall().GetTotalInMsec());
    Schedule(CTimeValueWrapper(static_cast<double>(shorter) / 1000 / kWatchLooks));
    // Set after Schedule, which clears it to mark a retry pause.
    m_watching = TRUE;
}

bool CNetHttpRequest::Silent()
{
    DWORD received = m_seenBytes;
    if (m_http_get) {
        m_http_get->GetOption(HTTP_OPT_BODY_RECEIVED, &received);
    }
    // Unsigned subtraction keeps the wait right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x100 is 0x200, or 512 ms.
    const DWORD now = get_tick_count();
    if (received != m_seenBytes) {
        m_seenBytes = received;
        m_lastByteTick = now;
        m_heard = TRUE;
    }
    const int64_t limit = (m_heard ? CFetchPatience::Stall() : m_intervals.watchdog).GetTotalInMsec();
    return now - m_lastByteTick >= limit;
}

// The result is in bits per second: 125000 bytes in 1000 ms give 1000000. Small answers, a zero
// time or a difference above 0x7FFFFFFF leave m_bandwidth as it was. A rate too large for the type
// is cut to kUnknown - 1, so that it is not read as unknown.
void CNetHttpRequest::MeasureBandwidth()
{
    const DWORD elapsed = get_tick_count() - m_startTick;
    if (elapsed == 0 || elapsed > 0x7FFFFFFF || m_dwRecvLen <= kMinBandwidthBytes) {
        return;
    }
    const double bitsPerSecond = m_dwRecvLen * 1000.0 / elapsed * 8.0;
    m_bandwidth = bitsPerSecond < kUnknown ? static_cast<DWORD>(bitsPerSecond) : kUnknown - 1;
}
