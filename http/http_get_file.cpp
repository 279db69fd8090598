/*
 * Fetches one resource at a time into memory or a file and keeps at it over several connections.
 * Start sets up the state, HttpConnect makes a client, OnConnect sends the request, and OnReceive
 * has OnAnswer judge each connection's head before any byte is stored. A broken transfer goes on
 * through Resume, which builds on the bytes held, or Restart, which drops them; both return by
 * m_connect_timer after a wait from m_pace. End closes the download, tells the sink and wakes the
 * queue. A set m_url marks the object as busy.
 */
#include "http/http_get_file.h"

#include <algorithm>
#include <new>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/http_base.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"

namespace {

constexpr DWORD kUnknownLength = CDownloadAnswer::kUnknownLength;

}  // namespace

// Returns null when memory runs out.
IHttpGetFile* CreateHttpGetFile()
{
    return new (std::nothrow) CHttpGetFile();
}

CHttpGetFile::~CHttpGetFile()
{
    DropClient();
    m_url = nullptr;
    // The timers call back into this object, so none may outlive it.
    m_connect_timer.Cancel();
    m_check_timer.Cancel();
    m_next_timer.Cancel();
}

std::string CHttpGetFile::RewriteAddress(const std::string& address)
{
    static const std::string kHttps = "https://";
    if (address.compare(0, kHttps.size(), kHttps) != 0) {
        return address;
    }
    // There is no TLS here: the same host is asked over plain HTTP, on its default port.
    std::string rest = address.substr(kHttps.size());
    const size_t slash = rest.find('/');
    const size_t colon = rest.find(':');
    // Only a colon before the first slash starts a port: "host:8443/a:b" becomes "host/a:b".
    // Without a slash the position is npos, larger than any colon's, and the port is erased to the
    // end.
    if (colon != std::string::npos && colon < slash) {
        rest.erase(colon, slash == std::string::npos ? std::string::npos : slash - colon);
    }
    return "http://" + rest;
}

int CHttpGetFile::Downlaod(const std::string& strURL, IHttpGetFileSink* sink, const std::string& strSaveFile,
                           BOOL bRetry, BOOL b404ForceGet)
{
    const std::string url = RewriteAddress(strURL);
    RV_ASSERT_RETURN(url.length() > 0, RV_ERROR_INVALID_ARG);
    return Enqueue({url, std::string(), sink, strSaveFile, static_cast<BYTE>(bRetry != FALSE),
                    static_cast<BYTE>(b404ForceGet != FALSE)});
}

int CHttpGetFile::DownloadWithProxy(const std::string& strURL, const std::string& strProxyURL,
                                    IHttpGetFileSink* sink, const std::string& strSaveFile, BOOL bRetry,
                                    BOOL b404ForceGet)
{
    const std::string url = RewriteAddress(strURL);
    RV_ASSERT_RETURN(!url.empty() && !strProxyURL.empty(), RV_ERROR_INVALID_ARG);
    // The proxy address takes the place of the main one and the real address is the fallback,
    // which HttpConnect uses once m_bUseRealURL is set. Only the real address is rewritten.
    return Enqueue({strProxyURL, url, sink, strSaveFile, static_cast<BYTE>(bRetry != FALSE),
                    static_cast<BYTE>(b404ForceGet != FALSE)});
}

// RV_OK may mean no more than a place in the queue. A failure to start at once is returned here
// without a callback; for a queued request OnTimer passes it to the sink.
int CHttpGetFile::Enqueue(const CWaitRequest& request)
{
    // Between two downloads the next waiting one goes first.
    if (m_url || !m_waitList.empty()) {
        m_waitList.push_back(request);
        return RV_OK;
    }
    return Start(request);
}

int CHttpGetFile::Start(const CWaitRequest& request)
{
    RV_LOG_INFO_THIS("strSaveFile=" << request.saveFile << ", strURL=" << AddressForLog(request.url)
                                    << ",b404ForceGet=" << static_cast<int>(request.force404)
                                    << ",realurl=" << AddressForLog(request.realUrl));
    CSmartPointer<CHttpUrl> url(new (std::nothrow) CHttpUrl());
    if (!url || !url->Initialize(request.url)) {
        RV_LOG_WARN_THIS("wrong url, strURL=" << AddressForLog(request.url));
        return RV_ERROR_INVALID_ARG;
    }
    if (request.saveFile.empty()) {
        m_store.UseMemory();
    } else if (RV_FAILED(m_store.OpenFile(request.saveFile, true))) {
        RV_LOG_WARN_THIS("can't open, strSaveFile=" << request.saveFile);
        return RV_ERROR_FAILURE;
    } else if (m_store.Held() > 0) {
        // Bytes already in the file are kept, and OnConnect asks only for the rest.
        RV_LOG_INFO_THIS("have get size=" << m_store.Held());
    }
    m_bRetry = request.retry;
    m_b404ForceGet = request.force404;
    // From here on the object counts as busy, and new requests wait.
    m_url = url;
    m_sink = request.sink;
    m_strSaveFile = request.saveFile;
    m_answer.Begin(m_store.Held());
    m_pace.Reset();
    // The percentage covers only what this run has to fetch, so the bytes held at its start are
    // left out.
    m_heldAtStart = m_store.Held();
    m_dwLength = kUnknownLength;
    m_dwRecved = 0;
    // Resuming is taken as possible until the first answer tells.
    m_bSupportContinue = 1;
    m_strURL = request.url;
    m_strRealURL = request.realUrl;
    m_strPath = m_url->GetPath();
    m_bUseRealURL = 0;
    m_stall_count = 0;
    const int rv = HttpConnect();
    if (RV_FAILED(rv)) {
        // Frees the object for other requests; the caller learns of the failure from the result.
        m_url = nullptr;
        DropClient();
        RV_LOG_WARN_THIS("can't open, strURL=" << AddressForLog(request.url));
    }
    return rv;
}

int CHttpGetFile::HttpConnect()
{
    // One client at a time: the old one has to be dropped before a new connection is made.
    RV_ASSERT_RETURN(!m_httpclient.Get(), RV_ERROR_INVALID_STATE);
    CSmartPointer<CHttpUrl> url = m_url;
    if (m_bUseRealURL && !m_strRealURL.empty()) {
        url = new (std::nothrow) CHttpUrl();
        if (!url || !url->Initialize(m_strRealURL)) {
            return RV_ERROR_INVALID_ARG;
        }
    }
    // A new connection waits for its answer's head.
    m_bWaitHead = 1;
    int rv = CHttpManager::Instance()->Client(m_httpclient.ParaOut(), url.Get(), 0);
    if (RV_SUCCEEDED(rv)) {
        rv = m_httpclient->AsyncOpen(this);
    }
    return rv;
}

// The callbacks compare their sender with m_httpclient, so late ones from a dropped client are
// ignored.
void CHttpGetFile::DropClient()
{
    if (m_httpclient) {
        m_httpclient->Disconnect(0);
        m_httpclient = nullptr;
    }
}

BYTE CHttpGetFile::GetDownloadPercent()
{
    // Without an announced length, or with nothing left to fetch, there is no share to work out,
    // and the division below would have no valid divisor.
    if (!m_answer.Announced() || m_answer.Length() <= m_heldAtStart) {
        return 0;
    }
    // With 400 bytes held at the start, a length of 1000 and 700 held now, this is 300 of 600, or
    // 50.
    const float percent =
        static_cast<float>(m_store.Held() - m_heldAtStart) / static_cast<float>(m_answer.Length() - m_heldAtStart) * 100;
    return percent >= 100 ? 100 : static_cast<BYTE>(percent);
}

void CHttpGetFile::Cancel()
{
    DropClient();
    // Makes a reconnect still waiting on m_connect_timer return without effect.
    m_url = nullptr;
    m_check_timer.Cancel();
    m_store.Discard();
}

CDataPackage* CHttpGetFile::GetFileData()
{
    // Null for a download that goes to a file.
    return m_store.InMemory() ? m_store.MemoryData() : nullptr;
}

void CHttpGetFile::OnConnect(int inResult, IHttpClient* client)
{
    RV_LOG_INFO_THIS("inResult=" << inResult << ", m_dwRecved=" << m_dwRecved);
    if (client != m_httpclient.Get()) {
        return;
    }
    if (inResult != RV_OK) {
        m_httpclient = nullptr;
        RV_LOG_WARN_THIS("can't create connect, url");
        if (m_store.Held() == 0) {
            m_store.Discard();
        }
        // The proxy address failed, so the real one is tried at once, without a wait from m_pace.
        if (!m_strRealURL.empty() && !m_bUseRealURL) {
            m_bUseRealURL = 1;
            Schedule(m_connect_timer, CTimeValueWrapper::s_zero);
            return;
        }
        // The next round begins with the proxy address again.
        m_bUseRealURL = 0;
        if (m_bRetry) {
            // A server out of reach is waited out, at the pace.
            Schedule(m_connect_timer, m_pace.Failed());
        } else {
            End(inResult);
        }
        return;
    }
    BYTE on = 1;
    client->SetOption(HTTP_OPT_NO_CONTENT_LENGTH, &on);
    client->SetOption(HTTP_OPT_PART_CALLBACK, &on);
    // The bytes held already are not asked for again.
    const std::string range = CDownloadAnswer::RangeFrom(m_store.Held());
    if (!range.empty()) {
        RV_LOG_INFO_THIS("set range=" << range);
    }
    client->SetOrAddRequestHeader("RANGE", range);
    CDataPackage empty(0, nullptr, 0, 0);
    client->SendData(empty);
    m_bWaitHead = 1;
    // The stall clock starts with the request, so a server that never answers is noticed too.
    m_last_data_tick = get_tick_count();
    m_check_timer.Schedule(this, CTimeValueWrapper(kStallCheckSeconds), 0);
}

void CHttpGetFile::OnReceive(CDataPackage& data, ITransport* transport)
{
    if (transport != static_cast<ITransport*>(m_httpclient.Get())) {
        return;
    }
    // The sink may release its last reference from a callback made below.
    CSmartPointer<CHttpGetFile> keep(this);
    m_last_data_tick = get_tick_count();
    if (m_bWaitHead) {
        m_bWaitHead = 0;
        if (!OnAnswer()) {
            return;
        }
    }
    // Counts the body of this answer alone, while the store counts the whole file. Resumed at 400
    // of 1000 bytes, a body of 600 ends with m_dwRecved at 600 and 1000 held.
    m_dwRecved += data.GetPackageLength();
    m_store.Add(data);
    const DWORD held = m_store.Held();
    // Progress clears the failures counted so far, so Restart gives up over rounds that led
    // nowhere.
    if (m_answer.Progressed(held)) {
        m_pace.Reset();
    }
    if (m_answer.Overrun(held)) {
        RV_LOG_INFO_THIS("recv complemented, m_dwRecved=" << m_dwRecved << " buf len=" << m_store.Buffered()
                                                          << ",file reallen=" << held);
        Restart(RV_ERROR_NETWORK_UNKNOWN_STATUS);
        return;
    }
    const bool whole = m_answer.Whole(held);
    // Concerns this answer's body only and can be true while the file still lacks bytes.
    const bool ended = m_dwLength != kUnknownLength && m_dwRecved >= m_dwLength;
    // Bytes gather until a block is ready, unless the file or this body is complete and nothing
    // more would fill it.
    if (!m_store.BlockReady() && !whole && !ended) {
        return;
    }
    // Saving comes before End, so that success is never reported for bytes that could not be
    // written.
    const int saved = m_store.Save();
    if (RV_FAILED(saved)) {
        End(saved);
    } else if (whole) {
        End(RV_OK);
    } else if (ended) {
        Resume();
    } else {
        TellPercent(GetDownloadPercent());
    }
}

// True only when the body that follows is to be stored. On false the caller must stop, as the
// download may have ended or the client been replaced.
bool CHttpGetFile::OnAnswer()
{
    IHttpClient& client = *m_httpclient.Get();
    int status = 0;
    client.GetResponseStatus(status);
    // A forced 404 is asked again from the beginning until m_pace is spent, and only then reported
    // as not found.
    if (status == 404 && m_b404ForceGet) {
        Restart(RV_ERROR_NOT_FOUND);
        return false;
    }
    // 200 brings the whole, 206 a part, and 416 says the range asked for cannot be served; Place
    // decides what each means for the bytes held.
    if (status != 200 && status != 206 && status != 416) {
        RV_LOG_INFO_THIS("get wrong status, nStatus=" << status);
        if (status == 404 && m_store.Held() == 0) {
            m_store.Discard();
        }
        End(status == 404 ? RV_ERROR_NOT_FOUND : RV_ERROR_FAILURE);
        return false;
    }
    // Asked before Place takes this answer in, so it speaks of earlier ones.
    const bool first = !m_answer.Answered();
    const DWORD held = m_store.Held();
    switch (m_answer.Place(client, status, held)) {
    case CDownloadAnswer::Take::kRestart:
        Restart(RV_ERROR_NETWORK_UNKNOWN_STATUS);
        return false;
    case CDownloadAnswer::Take::kWhole:
        RV_LOG_INFO_THIS("get 416, the file holds the whole resource, size=" << held);
        End(RV_OK);
        return false;
    case CDownloadAnswer::Take::kWrite:
        break;
    }
    if (first) {
        TellPercent(0);
        // The sink may have cancelled from inside the callback; this answer then no longer belongs
        // to the download.
        if (m_httpclient.Get() != &client) {
            return false;
        }
        m_bSupportContinue = static_cast<BYTE>(CDownloadAnswer::AcceptsRanges(client));
    } else {
        std::string range;
        client.GetResponseHeader("Content-Range", range);
        RV_LOG_INFO_THIS("CONTINUE range=" << range);
    }
    // The store has to end where this body begins, or its bytes would be appended at the wrong
    // place.
    const int cut = m_store.CutTo(m_answer.Offset());
    if (RV_FAILED(cut)) {
        End(cut);
        return false;
    }
    // The cut may leave fewer bytes than were held at the start, and GetDownloadPercent subtracts
    // one from the other. Started at 700 and cut to 0, the base becomes 0 as well.
    m_heldAtStart = std::min(m_heldAtStart, m_store.Held());
    m_dwLength = m_answer.BodyLength();
    m_dwRecved = 0;
    RV_LOG_INFO_THIS("content length=" << m_dwLength << ", m_bSupportContinue=" << int(m_bSupportContinue));
    return true;
}

void CHttpGetFile::OnSend(ITransport* /*transport*/)
{
    RV_ASSERT_FAILED("FALSE");
}

void CHttpGetFile::OnDisconnect(int reason, ITransport* transport)
{
    if (transport != static_cast<ITransport*>(m_httpclient.Get())) {
        return;
    }
    CSmartPointer<CHttpGetFile> keep(this);
    HandleDisconnect(reason);
}

// Shared by a real disconnect and by the stall check in OnTimer, which passes RV_ERROR_TIMEOUT.
void CHttpGetFile::HandleDisconnect(int reason)
{
    RV_LOG_INFO_THIS("CHttpGetFile::OnDisconnect, inReason=" << reason << ", m_dwRecved=" << m_dwRecved
                                                             << ", m_dwLength=" << m_dwLength);
    // Dropped first, because HttpConnect refuses to run while a client is still there.
    DropClient();
    m_check_timer.Cancel();
    // A file that refused bytes ends the download with the refusal.
    const int saved = m_store.Save();
    if (RV_FAILED(saved)) {
        End(saved);
        return;
    }
    // A body without a length ends with its connection; the file is whole
    // when it holds the length announced, if any was.
    if (!m_bWaitHead && m_dwLength == kUnknownLength &&
        (!m_answer.Announced() || m_answer.Whole(m_store.Held()))) {
        RV_LOG_INFO_THIS("CHttpGetFile::OnDisconnect, recv complemented, m_dwRecved=" << m_dwRecved);
        End(RV_OK);
        return;
    }
    // Once a server has answered, the download is continued even without m_bRetry; before that
    // only m_bRetry allows another attempt.
    if (m_answer.Answered() || m_bRetry) {
        Resume();
        return;
    }
    End(reason);
}

// spentResult is what the sink hears if m_pace allows no further round.
void CHttpGetFile::Restart(int spentResult)
{
    RV_LOG_INFO_THIS("answer is not the file held, try get it from begin, held=" << m_store.Held()
                                                                                << ", length=" << m_answer.Length());
    DropClient();
    m_check_timer.Cancel();
    m_store.Discard();
    m_dwLength = kUnknownLength;
    m_dwRecved = 0;
    m_heldAtStart = 0;
    // Failed counts this failure, so it has to come before Spent is asked.
    const CTimeValueWrapper wait = m_pace.Failed();
    if (m_pace.Spent()) {
        RV_LOG_WARN_THIS("the server keeps answering with what is not the file, url=" << AddressForLog(m_strURL));
        End(spentResult);
        return;
    }
    Schedule(m_connect_timer, wait);
}

void CHttpGetFile::Resume()
{
    // A server that cannot send ranges cannot add to the bytes held, so they are dropped and the
    // download fails.
    if (!m_bSupportContinue) {
        m_store.Discard();
        End(RV_ERROR_FAILURE);
        return;
    }
    Schedule(m_connect_timer, m_pace.Failed());
}

void CHttpGetFile::OnTimer(CTimerWrapper* timer)
{
    CSmartPointer<CHttpGetFile> keep(this);
    if (timer == &m_connect_timer) {
        // The download was cancelled or ended while the reconnect was waiting.
        if (!m_url) {
            return;
        }
        const int rv = HttpConnect();
        if (RV_FAILED(rv)) {
            DropClient();
            End(rv);
        }
        return;
    }
    if (timer == &m_next_timer) {
        // A download started meanwhile by a sink keeps the queue waiting.
        while (!m_url && !m_waitList.empty()) {
            // Copied, since pop_front destroys the element. A request that fails to start is
            // reported to its own sink and the loop takes the next one.
            const CWaitRequest next = m_waitList.front();
            m_waitList.pop_front();
            const int rv = Start(next);
            if (RV_FAILED(rv) && next.sink != nullptr) {
                next.sink->OnDownloadResult(rv, this);
            }
        }
        return;
    }
    if (m_httpclient && get_tick_count() - m_last_data_tick >= kStallLimitMs) {
        RV_LOG_INFO_THIS("CHttpGetFile::OnTimer, too long don't get data, some wrong, re-connect");
        // The first kMaxStalls stalls leave m_bRetry alone; the next one clears it, so a server
        // that has never answered then ends the download with the timeout. Only Start sets the
        // count back.
        if (++m_stall_count > kMaxStalls) {
            m_bRetry = 0;
        }
        HandleDisconnect(RV_ERROR_TIMEOUT);
    }
}

void CHttpGetFile::End(int result)
{
    DropClient();
    m_store.CloseFile();
    // Cleared before the sink is told, so a sink may ask for a new download from its callback;
    // with an empty queue it starts at once.
    m_url = nullptr;
    m_check_timer.Cancel();
    if (!m_waitList.empty()) {
        Schedule(m_next_timer, CTimeValueWrapper(kNextRequestSeconds));
    }
    IHttpGetFileSink* sink = m_sink;
    if (sink != nullptr) {
        // Keeps the object alive while the sink, which may release it, is being called.
        CSmartPointer<CHttpGetFile> keep(this);
        sink->OnDownloadResult(result, this);
    }
}

void CHttpGetFile::TellPercent(BYTE percent)
{
    if (m_sink != nullptr) {
        m_sink->OnDownloadPercent(percent, this);
    }
}

void CHttpGetFile::Schedule(CTimerWrapper& timer, const CTimeValueWrapper& interval)
{
    timer.Schedule(this, interval, 1);
}
