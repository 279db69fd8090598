/*
 * Downloads one address into a file, resuming after lost connections. Init opens the file and
 * connects; OnConnect asks for the bytes not yet held; OnReceive checks each answer's head, stores
 * the body and decides whether the file is whole, needs its rest or must start over. Retries go
 * through one timer back to HttpConnect, a second timer turns silence into a disconnect, and a
 * download that is given up or done leaves through End. Results reach the sink on the thread that
 * called Init, by message where necessary.
 */
#include "http/http_simple_get.h"

#include <sys/stat.h>

#include <cerrno>
#include <new>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/safe_path.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "http/http_base.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"

namespace {

constexpr DWORD kUnknownLength = CDownloadAnswer::kUnknownLength;
// A stall is found within a third of its bound.
constexpr int kStallChecks = 3;

CTimeValueWrapper StallCheckPeriod()
{
    // Milliseconds become seconds, then a third: a bound of 30000 ms would give a check every 10
    // seconds, so silence is noticed after 30 to 40.
    return CTimeValueWrapper(static_cast<double>(CFetchPatience::Stall().GetTotalInMsec()) / 1000 / kStallChecks);
}

}  // namespace

CHttpSimpleGet::~CHttpSimpleGet()
{
    // The sink goes first, so that nothing in the teardown can call back into the owner.
    m_pSink = nullptr;
    m_url = nullptr;
    RV_LOG_INFO_THIS("m_dwRecved=" << m_dwRecved);
    m_reconnectTimer.Cancel();
    m_stallTimer.Cancel();
    Destroy();
}

int CHttpSimpleGet::Init(const std::string& strURL, const std::string& strSaveFile, IHttpSimpleGetSink* pSink,
                         BOOL bforce2Get, BOOL bAppend)
{
    // A URL object means a download is under way. It is cleared before the sink is told, so the
    // owner may call Init again from inside the callback.
    RV_ASSERT_RETURN(!m_url.Get(), RV_ERROR_INVALID_STATE);
    RV_ASSERT_RETURN(strURL.length() > 0, RV_ERROR_INVALID_ARG);
    RV_LOG_INFO_THIS("strSaveFile=" << strSaveFile << ", strURL=" << AddressForLog(strURL)
                                    << ",bforce2Get=" << bforce2Get);
    CSmartPointer<CHttpUrl> url(new (std::nothrow) CHttpUrl());
    if (!url || !url->Initialize(strURL)) {
        RV_LOG_WARN_THIS("wrong url, strURL=" << AddressForLog(strURL));
        return RV_ERROR_INVALID_ARG;
    }
    m_bforce2Get = bforce2Get;
    m_url = url;
    m_strURL = strURL;
    // Opened before the sink is stored: a failure up to here is reported by the return value
    // alone.
    if (RV_FAILED(OpenSaveFile(strSaveFile, bAppend))) {
        m_url = nullptr;
        RV_LOG_WARN_THIS("can't open, strSaveFile=" << strSaveFile << ", errno=" << errno);
        return RV_ERROR_FAILURE;
    }
    m_pSink = pSink;
    // Must follow the opening of the file, since in append mode the bytes already there decide
    // where the download goes on.
    m_answer.Begin(m_store.Held());
    m_pace.Reset();
    m_patience.Start();
    m_dwLength = kUnknownLength;
    m_dwRecved = 0;
    m_bSupportContinue = TRUE;
    m_callbackPending = FALSE;
    CThreadManager* threads = CThreadManager::Instance();
    m_calling = threads->GetCurrentThread();
    // A download started on the main thread counts as working on the network thread, so its
    // results are posted back to the main thread. Started anywhere else, the two are the same and
    // the sink is called directly.
    m_working = m_calling == threads->GetMainThread() ? threads->GetDefaultNetworkThread() : m_calling;

    const int rv = HttpConnect();
    if (RV_FAILED(rv)) {
        m_url = nullptr;
        m_httpclient = nullptr;
        RV_LOG_WARN_THIS("can't open, strURL=" << AddressForLog(strURL));
    }
    return rv;
}

int CHttpSimpleGet::OpenSaveFile(const std::string& path, BOOL bAppend)
{
    if (RV_SUCCEEDED(m_store.OpenFile(path, bAppend))) {
        return RV_OK;
    }
    // A bare name has no folder to make, and a slash at 0 means the root, which is there already.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return RV_ERROR_FAILURE;
    }
    // One missing level is made, and only inside a folder the caller may name.
    const std::string folder = path.substr(0, slash);
    if (!IsSafeFolderPath(folder)) {
        RV_LOG_WARN_THIS("refused folder=" << folder);
        return RV_ERROR_FAILURE;
    }
    // The result is not needed, because the second open shows whether the folder is usable. For
    // "/a/b/c.bin" this makes "/a/b" but not a missing "/a".
    mkdir(folder.c_str(), 0755);
    return m_store.OpenFile(path, true);
}

BOOL CHttpSimpleGet::IsDownloading() const
{
    // A result posted to the calling thread but not yet handled still counts as downloading.
    return m_httpclient || m_url || m_callbackPending;
}

int CHttpSimpleGet::Destroy()
{
    // A second call does nothing, nor does one on an object without its threads set.
    if (m_bDestroy || m_working == nullptr || m_calling == nullptr) {
        return RV_OK;
    }
    RV_LOG_INFO_THIS("m_bDestroy=" << m_bDestroy << ",m_working=" << static_cast<void*>(m_working)
                                   << ",m_calling=" << static_cast<void*>(m_calling));
    // Final for this object: from here on HttpConnect refuses, which also stops a reconnect timer
    // still running, and Callback drops even a result already posted.
    m_bDestroy = TRUE;
    m_pSink = nullptr;
    if (m_httpclient || m_url) {
        m_url = nullptr;
        // Save comes before the close so that bytes still buffered reach the file.
        m_store.Save();
        m_store.CloseFile();
        DropClient();
    }
    return RV_OK;
}

DWORD CHttpSimpleGet::GetDownloadPercent() const
{
    // Also keeps the division below from a zero length.
    if (!m_answer.Announced() || m_answer.Length() == 0) {
        return 0;
    }
    // Worked out in double because 50000000 bytes times 100 no longer fits a DWORD. The fraction
    // is cut off, so 999 of 1000 bytes give 99 and 100 appears only when the file is full.
    return static_cast<DWORD>(static_cast<double>(m_store.Held()) / m_answer.Length() * 100.0);
}

int CHttpSimpleGet::HttpConnect()
{
    if (m_bDestroy) {
        return RV_ERROR_INVALID_STATE;
    }
    DropClient();
    // Callback clears the URL object once the start is told, so a later reconnect parses the kept
    // address again.
    if (!m_url) {
        if (m_strURL.empty()) {
            return RV_ERROR_FAILURE;
        }
        CSmartPointer<CHttpUrl> url(new (std::nothrow) CHttpUrl());
        if (!url || !url->Initialize(m_strURL)) {
            return RV_ERROR_FAILURE;
        }
        m_url = url;
    }
    int rv = CHttpManager::Instance()->Client(m_httpclient.ParaOut(), m_url.Get(), 0);
    if (RV_SUCCEEDED(rv)) {
        // Success only means the attempt has begun; how it went arrives in OnConnect.
        rv = m_httpclient->AsyncOpen(this);
    }
    return rv;
}

void CHttpSimpleGet::DropClient()
{
    if (m_httpclient) {
        // Anything the old client still reports is ignored, because the handlers compare the
        // sender with m_httpclient.
        m_httpclient->Disconnect(0);
        m_httpclient = nullptr;
    }
}

void CHttpSimpleGet::OnConnect(int inResult, IHttpClient* client)
{
    RV_LOG_INFO_THIS("inResult=" << inResult << ",m_httpclient=" << static_cast<void*>(client));
    if (client != m_httpclient.Get()) {
        return;
    }
    if (inResult != RV_OK) {
        m_httpclient = nullptr;
        RV_LOG_WARN_THIS("can't create connection");
        if (m_store.Held() == 0) {
            m_store.Discard();
        }
        // Without the force flag a single failed connection ends the download, even when part of
        // the file has arrived.
        if (m_bforce2Get && !m_patience.Spent()) {
            // A server out of reach is waited out, at the pace, for a while.
            m_reconnectTimer.Schedule(this, m_pace.Failed(), 1);
        } else {
            // Before any answer the owner gets the connection's own code, afterwards the general
            // failure.
            End(m_answer.Answered() ? RV_ERROR_FAILURE : inResult);
        }
        return;
    }
    BYTE on = 1;
    client->SetOption(HTTP_OPT_NO_CONTENT_LENGTH, &on);
    // The body is to come in pieces, which OnReceive stores as they arrive.
    client->SetOption(HTTP_OPT_PART_CALLBACK, &on);
    // The bytes already in the file are not asked for again.
    const DWORD offset = m_store.Held();
    if (offset > 0) {
        RV_LOG_INFO_THIS("CHttpSimpleGet::OnConnect,m_dwRecved=" << offset);
    }
    client->SetOrAddRequestHeader("RANGE", CDownloadAnswer::RangeFrom(offset));
    CDataPackage empty(0, nullptr, 0, 0);
    client->SendData(empty);
    // Makes the next OnReceive look at the head before it stores anything, and lets OnDisconnect
    // tell a connection lost before its answer from one lost after.
    m_firstAnswer = TRUE;
    // Silence is measured from the request on, so a server that never answers is caught as well.
    m_lastRecvTick = get_tick_count();
    m_stallTimer.Schedule(this, StallCheckPeriod(), 0);
}

void CHttpSimpleGet::OnReceive(CDataPackage& data, ITransport* transport)
{
    if (transport != static_cast<ITransport*>(m_httpclient.Get())) {
        return;
    }
    // The callback at the end of a download may drop the owner's last reference; this one keeps
    // the object alive until the function returns.
    CSmartPointer<CHttpSimpleGet> keep(this);
    m_lastRecvTick = get_tick_count();
    if (m_firstAnswer) {
        m_firstAnswer = FALSE;
        if (!OnAnswer()) {
            return;
        }
    }
    m_store.Add(data);
    // Counts the body of this answer only, while the store counts the whole file. With 600 of 1000
    // bytes held, a resumed answer has length 400 and starts here at 0 while Held gives 600.
    m_dwRecved += data.GetPackageLength();
    const DWORD held = m_store.Held();
    // Pace and patience start afresh only when the file has moved on, so answers that bring
    // nothing new still use them up.
    if (m_answer.Progressed(held)) {
        m_pace.Reset();
        m_patience.Heard();
    }
    if (m_answer.Overrun(held)) {
        Restart();
        return;
    }
    const bool whole = m_answer.Whole(held);
    const bool ended = m_dwLength != kUnknownLength && m_dwRecved >= m_dwLength;
    // Writes happen by the block, except that the end of the file or of this answer's body forces
    // out what is buffered.
    if (!m_store.BlockReady() && !whole && !ended) {
        return;
    }
    const int rv = m_store.Save();
    if (RV_FAILED(rv)) {
        // The order matters: a failed write must not be reported as a finished file, and a whole
        // file must not be asked for again merely because its last answer ended too.
        End(rv);
    } else if (whole) {
        Complete();
    } else if (ended) {
        Resume();
    }
}

bool CHttpSimpleGet::OnAnswer()
{
    IHttpClient& client = *m_httpclient.Get();
    int status = 0;
    client.GetResponseStatus(status);
    if (status != 200 && status != 206 && status != 416) {
        RV_LOG_INFO_THIS("get wrong status, nStatus=" << status);
        // Its body is no part of the file.
        End(RV_ERROR_FAILURE);
        return false;
    }
    // Read before Place handles this answer, so it tells whether an earlier one was accepted.
    const bool first = !m_answer.Answered();
    const DWORD held = m_store.Held();
    switch (m_answer.Place(client, status, held)) {
    case CDownloadAnswer::Take::kRestart:
        Restart();
        return false;
    case CDownloadAnswer::Take::kWhole:
        RV_LOG_INFO_THIS("get 416, the file holds the whole resource, size=" << held);
        // On a first answer the sink hears of the start before the end, and may destroy the
        // download in between.
        if (!first || TellStarted()) {
            Complete();
        }
        return false;
    case CDownloadAnswer::Take::kWrite:
        break;
    }
    if (first) {
        // The client reference used below is valid only while m_httpclient is set, which is what
        // TRUE from TellStarted guarantees.
        if (!TellStarted()) {
            return false;
        }
        m_bSupportContinue = CDownloadAnswer::AcceptsRanges(client);
    } else {
        std::string range;
        client.GetResponseHeader("Content-Range", range);
        RV_LOG_INFO_THIS("CCONTINUE range=" << range);
    }
    // Bytes held beyond the start of this answer's body are dropped, so the new ones follow
    // without overlap: 600 held and an offset of 500 leave 500.
    const int cut = m_store.CutTo(m_answer.Offset());
    if (RV_FAILED(cut)) {
        End(cut);
        return false;
    }
    m_dwLength = m_answer.BodyLength();
    m_dwRecved = 0;
    RV_LOG_INFO_THIS("content length=" << m_dwLength << ", m_bSupportContinue=" << m_bSupportContinue);
    return true;
}

bool CHttpSimpleGet::TellStarted()
{
    if (m_pSink == nullptr) {
        return true;
    }
    Callback(TRUE, RV_OK);
    // The sink may have ended the download during the call; the caller must then touch neither
    // client nor file.
    return !m_bDestroy && m_httpclient;
}

void CHttpSimpleGet::Restart()
{
    RV_LOG_INFO_THIS("answer is not the file held, try get it from begin, held=" << m_store.Held()
                                                                                << ", length=" << m_answer.Length());
    m_stallTimer.Cancel();
    DropClient();
    m_store.Discard();
    m_dwLength = kUnknownLength;
    m_dwRecved = 0;
    // The failure is counted before Spent is asked, so this one is included. Restarts are limited
    // by the pace whether or not the force flag is set; Resume is limited by patience instead.
    const CTimeValueWrapper wait = m_pace.Failed();
    if (m_pace.Spent()) {
        RV_LOG_WARN_THIS("the server keeps answering with what is not the file, url=" << AddressForLog(m_strURL));
        End(RV_ERROR_NETWORK_UNKNOWN_STATUS);
        return;
    }
    m_reconnectTimer.Schedule(this, wait, 1);
}

void CHttpSimpleGet::Resume()
{
    m_stallTimer.Cancel();
    DropClient();
    if (!m_bSupportContinue) {
        // The rest cannot be asked for on its own: the part goes, and the
        // owner hears of it instead of waiting for ever.
        m_store.Discard();
        End(RV_ERROR_FAILURE);
        return;
    }
    if (m_patience.Spent()) {
        RV_LOG_WARN_THIS("no byte of the file for " << CFetchPatience::Bound().GetTotalInMsec()
                                                    << " ms, given up, url=" << AddressForLog(m_strURL));
        End(RV_ERROR_TIMEOUT);
        return;
    }
    // The file keeps its bytes, and OnConnect asks for what comes after them.
    m_reconnectTimer.Schedule(this, m_pace.Failed(), 1);
}

void CHttpSimpleGet::Complete()
{
    RV_LOG_INFO_THIS("recv complemented, m_dwRecved=" << m_dwRecved << ", buf len=" << m_store.Buffered());
    // The file is closed without another Save, so a caller that has added bytes must have saved
    // them by now.
    End(RV_OK);
}

void CHttpSimpleGet::End(int result)
{
    m_stallTimer.Cancel();
    DropClient();
    m_store.CloseFile();
    m_url = nullptr;
    // Told last, with client, file and URL already let go, so the sink can use the file or start
    // another download. A first argument of TRUE means that no answer was ever accepted: the start
    // itself failed.
    Callback(!m_answer.Answered(), result);
}

void CHttpSimpleGet::OnSend(ITransport* /*transport*/)
{
    // The request is a single message without a body, so nothing here waits to send more.
    RV_ASSERT_FAILED("FALSE");
}

void CHttpSimpleGet::OnDisconnect(int reason, ITransport* transport)
{
    if (transport != static_cast<ITransport*>(m_httpclient.Get())) {
        return;
    }
    CSmartPointer<CHttpSimpleGet> keep(this);
    RV_LOG_INFO_THIS("inReason=" << reason << ", m_dwRecved=" << m_dwRecved << ", m_dwLength=" << m_dwLength
                                 << ",m_strURL=" << AddressForLog(m_strURL) << ",m_bDestroy=" << m_bDestroy);
    // A stall arrives here with its client still connected, so it has to be closed as well as
    // forgotten.
    DropClient();
    m_stallTimer.Cancel();
    // A file that refused bytes ends the download with the refusal.
    const int saved = m_store.Save();
    if (RV_FAILED(saved)) {
        End(saved);
        return;
    }
    // A body without a length ends with its connection; the file is whole
    // when it holds the length announced, if any was.
    const bool answered = !m_firstAnswer;
    // A connection lost before its answer must not pass for the end of a body: the length may
    // still be unknown from an earlier try, and only m_firstAnswer tells the two apart.
    if (answered && m_dwLength == kUnknownLength &&
        (!m_answer.Announced() || m_answer.Whole(m_store.Held()))) {
        Complete();
        return;
    }
    if (m_bDestroy) {
        return;
    }
    // Retrying an answer the client gave up on (a head it cannot read,
    // credentials refused) would fail the same way for ever: it is reported
    // even when forced.
    if (!m_answer.Answered() && (!m_bforce2Get || reason == RV_ERROR_PARSE_FAILED)) {
        End(reason);
        return;
    }
    // Once an answer has been accepted, a lost connection is resumed even without the force flag.
    Resume();
}

void CHttpSimpleGet::OnTimer(CTimerWrapper* timer)
{
    if (timer == &m_reconnectTimer) {
        HttpConnect();
        return;
    }
    // Between tries there is no client, and so nothing that could stall.
    if (m_httpclient && get_tick_count() - m_lastRecvTick >= CFetchPatience::Stall().GetTotalInMsec()) {
        RV_LOG_INFO_THIS("no byte for " << CFetchPatience::Stall().GetTotalInMsec() << " ms, a failed try");
        // A stall before any answer is reported as the time-out it is.
        OnDisconnect(RV_ERROR_TIMEOUT, m_httpclient.Get());
    }
}

void CHttpSimpleGet::Callback(BOOL bInit, int nResult)
{
    RV_LOG_INFO_THIS("m_pSink=" << static_cast<void*>(m_pSink) << ",bInit=" << bInit << ",nResult=" << nResult
                                << ",m_bDestroy=" << m_bDestroy << ",calling=" << static_cast<void*>(m_calling));
    // Checked again when a posted result is handled, so a Destroy in the meantime silences it.
    if (m_pSink == nullptr || m_bDestroy) {
        return;
    }
    m_url = nullptr;
    CThreadManager* threads = CThreadManager::Instance();
    if (m_calling != m_working && threads->GetCurrentThread() != m_calling) {
        // Set before the post, because the other thread may handle the message before Post
        // returns.
        m_callbackPending = TRUE;
        CCallbackMsg* msg = new (std::nothrow) CCallbackMsg(this, bInit, nResult);
        RV_ASSERT_RETURN_VOID(msg);
        if (RV_FAILED(m_calling->GetMsgQueue()->Post(msg, IMsgQueue::MP_NORMAL))) {
            m_callbackPending = FALSE;
        }
        return;
    }
    TellSink(bInit, nResult);
}

int CHttpSimpleGet::CCallbackMsg::OnMsgHandled()
{
    // Cleared before the sink is told, so that inside the callback the download no longer counts
    // as running. Callback then finds itself on the calling thread and goes straight to the sink.
    m_get->m_callbackPending = FALSE;
    m_get->Callback(m_bInit, m_result);
    return RV_OK;
}
