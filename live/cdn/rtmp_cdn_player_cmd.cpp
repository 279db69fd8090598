// The CDN player's command channel: a WebSocket to the connect server, or
// HTTP polling of the same server when the WebSocket cannot be opened; the
// join answer and the session's metadata come back on it.
#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"
#include "http/web_socket_transport.h"
#include "live/cdn/rtmp_cdn_player.h"
#include "live/live_cmd_frame.h"
#include "live/live_cmd_request.h"
#include "live/live_player_wrapper.h"
#include "live/url_encoded.h"

namespace {

// Opens the command channel, sends requests over whichever transport is active, and turns the
// answers into session state. m_bUseWebSocket picks the path in SendCmdData, and both paths bring
// their answers to HandleCmdData. m_playstatus_ws guards the order: opening, answered, then
// joined, with a pending reopen after a refusal or a lost connection. The join answer supplies the
// session id that the later play, send and poll requests carry. Over HTTP one request is in flight
// at a time, others wait in a queue, and a timed poll follows when none is left.
const CTimeValueWrapper kReopenDelay(3L, 0);
// The pause before the next poll when no command is waiting, which keeps an idle channel from
// sending requests back to back.
const CTimeValueWrapper kPollDelay(1L, 0);
constexpr int kWsKeepAliveSeconds = 30;
constexpr DWORD kHttpCmdTries = 3;
// Bytes of request URLs waiting behind the one in flight: far more than a
// session's sends ever pile up, little enough that sends with no end in
// sight cannot take the memory.
constexpr size_t kHttpCmdQueueBytes = 1 << 20;
const char kExpire[] = "expire";

}  // namespace

std::string CRtmpCDNPlayer::CommandHost() const
{
    std::string host = m_strConnectSvr;
    const std::string::size_type scheme = host.find("://");
    if (scheme != std::string::npos)
        host.erase(0, scheme + 3);
    const std::string::size_type colon = host.find(':');
    if (colon != std::string::npos)
        host.erase(colon);
    return host;
}

int CRtmpCDNPlayer::Connect2WsSvr()
{
    m_bUseWebSocket = 1;
    // Waiting HTTP commands and the poll timer belong to the old channel. With the request pointer
    // cleared, a late answer to it matches nothing in OnRequestEnd.
    DropHttpCmds();
    // OnDisconnect reads this flag to tell a WebSocket that never opened, which falls back to
    // HTTP, from one that was lost later, which is reopened.
    m_bWsOpened = 0;
    const std::string url = "ws://" + CommandHost() + "/morvex_websocket";
    if (m_pWsTransport) {
        m_pWsTransport->Disconnect(0);
        m_pWsTransport = nullptr;
    }
    const int rv = CHttpManager::Instance()->WSClient(m_pWsTransport.ParaOut(), url, 0);
    if (rv != RV_OK) {
        RV_LOG_ERROR_THIS("faild,connect=" << url << ", result=" << rv);
        return rv;
    }
    int keepAlive = kWsKeepAliveSeconds;
    m_pWsTransport->SetOption(WS_OPT_PING_PERIOD, &keepAlive);
    // Set before the open starts, because OnSend sends the open request only in this state.
    m_playstatus_ws = kWsOpening;
    m_pWsTransport->OpenWithSink(this);
    RV_LOG_INFO_THIS("connect URL=" << url);
    return RV_OK;
}

int CRtmpCDNPlayer::Connect2HttpSvr()
{
    m_bUseWebSocket = 0;
    if (m_pWsTransport) {
        m_pWsTransport->Disconnect(0);
        m_pWsTransport = nullptr;
    }
    // The address ends in a slash since SendCmdData appends the request text directly to it.
    m_strHttpCmdUrl = "http://" + CommandHost() + "/httpstreamcmd/";
    m_playstatus_ws = kWsOpening;
    // There is no connection to wait for over HTTP, so the open request goes out at once, whereas
    // the WebSocket path sends it from OnSend.
    SendOpenCmdData();
    return RV_OK;
}

int CRtmpCDNPlayer::SendOpenCmdData()
{
    CLiveCmdOpenParams params;
    params.strConfId = m_strConfId;
    params.nServiceType = m_nServiceType;
    params.strTopSvr = m_strTopSvr;
    params.llSiteId = m_llSiteId;
    params.llUserId = m_llUserId;
    params.strUserName = m_strUserName;
    params.strUserAppData = m_strUserAppData;
    // HandleJoinResult sets this flag on the first join answer it accepts, even a refusal, so
    // later opens are marked as failover.
    params.bFailover = m_bFailover;
    params.bCdn = !m_strCdn.empty() || !m_strCdn2.empty();
    return SendCmdData(CLiveCmdRequest::Open(params));
}

int CRtmpCDNPlayer::SendPlayCmdData()
{
    // The session id comes from the join answer, so this request makes sense only after
    // HandleJoinResult has stored it.
    return SendCmdData(CLiveCmdRequest::Play(m_strConfId, m_dwSessionId, get_tick_count()));
}

int CRtmpCDNPlayer::SendSendCmdData(const std::string& text)
{
    // The text becomes part of a request URL, where characters such as & and = would be read as
    // separators unless encoded. The WebSocket sends the same encoded form.
    return SendCmdData(CLiveCmdRequest::Send(m_strConfId, m_dwSessionId, UrlEncoded(text)));
}

int CRtmpCDNPlayer::SendUserStatus()
{
    return SendSendCmdData(CLiveCmdRequest::UserStatusXml(m_userStatus.Get()));
}

int CRtmpCDNPlayer::SendCmdData(const std::string& request)
{
    if (!m_bUseWebSocket)
        return SendHttpCmd(m_strHttpCmdUrl + request, FALSE);
    if (!m_pWsTransport) {
        RV_LOG_WARN_THIS("websocket is NULL.");
        return RV_ERROR_FAILURE;
    }
    // DONT_DELETE leaves the buffer with the request string: the package only points into it, and
    // the string outlives the SendData call.
    CDataPackage data(static_cast<DWORD>(request.size()), request.data(), CDataPackage::DONT_DELETE,
                      static_cast<DWORD>(request.size()));
    const int rv = m_pWsTransport->SendData(data);
    // Requests carry the user's application data: the query is not shown.
    RV_LOG_INFO_THIS("websocket send cmd data rv=" << rv << ", data=" << AddressForLog(request));
    return rv;
}

// Adds a request to the queue and starts the first waiting one if none is in flight. An empty URL
// with bKeepAlive set builds a poll; an empty URL without it adds nothing and just moves the queue
// on, as OnHttpCmdEnd does.
int CRtmpCDNPlayer::SendHttpCmd(const std::string& url, BOOL bKeepAlive)
{
    std::string next = url;
    // The poll repeats the last timestamp the metadata gave. It is built here, at the moment of
    // queuing, so it carries the current session id and timestamp.
    if (bKeepAlive && next.empty())
        next = m_strHttpCmdUrl + "keepalive/" + UrlEncoded(m_strConfId) + "?sessionid=" +
               std::to_string(m_dwSessionId) + "&t=" + std::to_string(get_tick_count()) +
               "&lasttimestamp=" + std::to_string(m_nLastTimestamp) + "&callback=?";
    if (!next.empty()) {
        // The poll always takes its turn: the channel lives on it.
        if (!bKeepAlive && m_nHttpCmdBytes + next.size() > kHttpCmdQueueBytes) {
            RV_LOG_WARN_THIS("http cmd queue full, waiting=" << m_lstHttpCmd.size() << " (" << m_nHttpCmdBytes
                                                             << " bytes), refused " << next.size() << " bytes");
            return RV_ERROR_FAILURE;
        }
        m_lstHttpCmd.push_back(next);
        m_nHttpCmdBytes += next.size();
    }
    // RV_OK here means queued, not sent; OnHttpCmdEnd starts the request when its turn comes.
    if (m_bHttpCmdPending)
        return RV_OK;
    // A request that cannot start has nothing in flight: the next one takes
    // its turn, or the poll once none waits. The caller's own request is the
    // only one waiting here unless an answer just came, so its refusal is
    // what the caller hears.
    int rv = RV_OK;
    while (!m_lstHttpCmd.empty()) {
        next = m_lstHttpCmd.front();
        m_lstHttpCmd.pop_front();
        // The byte count must follow each push and pop, or the queue limit would drift from what
        // is really waiting.
        m_nHttpCmdBytes -= next.size();
        if (!m_pHttpCmdRequest)
            m_pHttpCmdRequest = CreateHttpRequest();
        RV_LOG_INFO_THIS("HTTP Request cmd URL=" << AddressForLog(next));
        // Raised before Get, so a command sent while the request is being started joins the queue
        // instead of starting a second one. It is lowered again below if Get refuses.
        m_bHttpCmdPending = 1;
        rv = m_pHttpCmdRequest->Get(next, this, kHttpCmdTries, 0, FALSE);
        if (RV_SUCCEEDED(rv))
            return rv;
        m_bHttpCmdPending = 0;
        RV_LOG_ERROR_THIS("http request cmd not started,code=" << rv);
    }
    // Reached only with an empty queue and nothing in flight, so the timer is what keeps the
    // channel going.
    m_timerHttpCmd.Schedule(this, kPollDelay, 1);
    return rv;
}

void CRtmpCDNPlayer::DropHttpCmds()
{
    // The timer, the request, its flag, the queue and the byte count are reset together: a pending
    // flag left set would make SendHttpCmd queue commands that nothing starts.
    m_timerHttpCmd.Cancel();
    m_pHttpCmdRequest = nullptr;
    m_bHttpCmdPending = 0;
    m_lstHttpCmd.clear();
    m_nHttpCmdBytes = 0;
}

void CRtmpCDNPlayer::OnRequestEnd(int nResult, IHttpRequest* pRequest, CDataPackage& data)
{
    // The answers of five kinds of request arrive here and are told apart by the request object.
    // An object that was replaced or dropped matches none and is ignored; the null check keeps a
    // null request from matching an empty member.
    if (pRequest && pRequest == m_pHttpCmdRequest.Get())
        OnHttpCmdEnd(nResult, data);
    else if (pRequest && pRequest == m_pFlvRequest.Get())
        HandleHttpFlv(nResult, data);
    else if (pRequest && pRequest == m_pPageRequest.Get())
        OnPageEnd(nResult, data);
    else if (pRequest && pRequest == m_pShareRequest.Get())
        OnShareEnd(nResult, data);
    else if (pRequest && pRequest == m_pAnnoRequest.Get())
        OnAnnoEnd(nResult, data);
}

void CRtmpCDNPlayer::OnHttpCmdEnd(int nResult, CDataPackage& data)
{
    // Lowered before the answer is handled, so a command sent from the handler can start at once.
    // After a join answer the play request starts and the user status waits behind it, to be sent
    // when the play request ends.
    m_bHttpCmdPending = 0;
    if (nResult != RV_OK)
        RV_LOG_ERROR_THIS("http request cmd failed,code=" << nResult);
    else
        HandleCmdData(data.FlattenPackage());
    // The answer may have started a request already.
    if (!m_bHttpCmdPending)
        SendHttpCmd(std::string(), FALSE);
}

void CRtmpCDNPlayer::OnReceive(CDataPackage& data, ITransport* /*pTransport*/)
{
    HandleCmdData(data.FlattenPackage());
}

void CRtmpCDNPlayer::OnSend(ITransport* pTransport)
{
    RV_LOG_INFO_THIS("Websocket inTransport=" << pTransport << ", m_playstatus_rtmp=" << m_playstatus_rtmp
                                              << ", m_playstatus_ws=" << m_playstatus_ws);
    // From here on a disconnect leads to a reopen and no longer to the HTTP fallback.
    m_bWsOpened = 1;
    // The state check keeps a later OnSend, for instance after the join, from opening the session
    // again.
    if (m_playstatus_ws == kWsOpening)
        SendOpenCmdData();
}

void CRtmpCDNPlayer::OnDisconnect(int nReason, ITransport* pTransport)
{
    RV_LOG_INFO_THIS("Websocket inTransport=" << pTransport << ", inReason=" << nReason << ", m_playstatus_rtmp="
                                              << m_playstatus_rtmp << ", m_playstatus_ws=" << m_playstatus_ws
                                              << ", m_bRTMPInReconnect=" << int(m_bRTMPInReconnect));
    m_pWsTransport = nullptr;
    // A session that has ended must neither fall back to HTTP nor reopen.
    if (m_playstatus_ws == kWsEnded)
        return;
    if (!m_bWsOpened) {
        Connect2HttpSvr();
        return;
    }
    ReopenCmdChannelLater();
}

void CRtmpCDNPlayer::ReopenCmdChannelLater()
{
    // In this state join answers and metadata still arriving are refused, until a new open sets
    // the state back.
    m_playstatus_ws = kWsReopenPending;
    // The old timer is cancelled first, so repeated failures leave one reopen pending, counted
    // from the latest.
    m_timerWs.Cancel();
    m_timerWs.Schedule(this, kReopenDelay, 1);
}

void CRtmpCDNPlayer::HandleCmdData(const std::string& text)
{
    std::string json;
    switch (CLiveCmdFrame::Split(text, json)) {
    case CLiveCmdFrame::KIND_JOIN_RESULT:
        HandleJoinResult(json);
        return;
    case CLiveCmdFrame::KIND_METADATA:
        HandleMetaData(json);
        return;
    case CLiveCmdFrame::KIND_TOO_SHORT:
        RV_LOG_ERROR_THIS("bad message length < prefix + 4 ,strData=" << CLiveCmdFrame::ForLog(text));
        return;
    case CLiveCmdFrame::KIND_NOT_FRAMED:
        RV_LOG_ERROR_THIS("bad message no ({ or }) ,strData=" << CLiveCmdFrame::ForLog(text));
        return;
    case CLiveCmdFrame::KIND_UNKNOWN:
        break;
    }
    // Compares the first 6 characters only, so text that merely starts with the word matches too.
    // Shorter text, even an empty one, simply compares unequal.
    if (text.compare(0, sizeof kExpire - 1, kExpire) == 0) {
        RV_LOG_WARN_THIS("cmd is expire strData=" << CLiveCmdFrame::ForLog(text));
        // An expired session is closed as a normal end and not reopened.
        EndSession(RET_NORMAL_END);
    } else if (text.empty()) {
        RV_LOG_WARN_THIS("cmd is empty strData=");
    } else {
        RV_LOG_ERROR_THIS("unknow cmd message,strData=" << CLiveCmdFrame::ForLog(text));
    }
}

void CRtmpCDNPlayer::HandleJoinResult(const std::string& text)
{
    // A join answer counts only while an open is outstanding; a repeated one would otherwise
    // replace the session id and send play again.
    if (m_playstatus_ws != kWsOpening) {
        RV_LOG_ERROR_THIS("error play status m_playstatus_ws=" << m_playstatus_ws);
        return;
    }
    // The answer holds the session id: logged by its length only.
    RV_LOG_INFO_THIS("strData=(" << text.size() << " bytes)");
    m_playstatus_ws = kWsAnswered;
    m_bFailover = 1;
    CLiveJoinResult result;
    if (!CLiveCmdFrame::ParseJoinResult(text, result)) {
        // An answer that does not parse is a refusal: the channel is opened
        // again, or the facade takes over.
        RV_LOG_ERROR_THIS("cJSON_Parse fail,strData=(" << text.size() << " bytes)");
        ReopenCmdChannelLater();
        return;
    }
    // Both conditions are needed for a join: a result of 0 without a stream URL leaves nothing to
    // play and is treated as a refusal.
    if (result.nResult != 0 || result.strStreamUrl.empty()) {
        RV_LOG_ERROR_THIS("join fail ,result=" << result.nResult << ", strStreamurl=" << result.strStreamUrl);
        ReopenCmdChannelLater();
        return;
    }
    m_dwSessionId = result.dwSessionId;
    m_dwJoinUserId = result.dwUserId;

    std::string base = "http://" + m_strConnectSvr;
    // The first CDN address wins and the second serves only when the first is empty. With neither,
    // the base stays on the connect server.
    m_strCdnRoot = !m_strCdn.empty() ? m_strCdn : m_strCdn2;
    if (!m_strCdnRoot.empty()) {
        base = m_strCdnRoot;
        if (base.back() != '/')
            base += '/';
        // Drops the port of the top server; without a colon rfind gives npos and the whole name is
        // kept. With root "cdn", top server "top:80" and stream "/x/y.flv", the base becomes
        // "cdn/top/x/y.flv" and the document base "cdn/top/x/".
        base += m_strTopSvr.substr(0, m_strTopSvr.rfind(':'));
    }
    base += result.strStreamUrl;
    m_strDocBaseUrl = base.substr(0, base.rfind('/') + 1);

    // The joined state and session id are in place before the two sends, which both carry that id.
    m_playstatus_ws = kWsJoined;
    m_timerWs.Cancel();
    SendPlayCmdData();
    SendUserStatus();
}

void CRtmpCDNPlayer::HandleMetaData(const std::string& text)
{
    // Metadata is taken only once a join answer has come, so it cannot act on a session still
    // opening or waiting to reopen.
    if (m_playstatus_ws != kWsAnswered && m_playstatus_ws != kWsJoined) {
        RV_LOG_ERROR_THIS("error play status m_playstatus_ws=" << m_playstatus_ws);
        return;
    }
    CLiveMetadata metadata;
    if (!CLiveCmdFrame::ParseMetadata(text, metadata)) {
        RV_LOG_ERROR_THIS("cJSON_Parse fail,strData=" << CLiveCmdFrame::ForLog(text));
        return;
    }
    // A packet without a timestamp keeps the old value, which the next poll sends as
    // lasttimestamp.
    if (metadata.bLastTimestamp)
        m_nLastTimestamp = metadata.nLastTimestamp;
    // The wrapper is told only of a change: a repeated "true" does nothing, and a value that is
    // neither "true" nor "false" leaves the mode as it was.
    if (metadata.strVod == "false" && m_bVod) {
        m_bVod = 0;
        if (m_pWrapperSink)
            m_pWrapperSink->OnLiveDemand(FALSE);
    } else if (metadata.strVod == "true" && !m_bVod) {
        m_bVod = 1;
        if (m_pWrapperSink)
            m_pWrapperSink->OnLiveDemand(TRUE);
    }
    // The entries are handled in the order of the packet, and each gets the packet's one
    // timestamp.
    for (const std::string& content : metadata.contents)
        HandleXmlText(content, metadata.dwTimestamp, FALSE);
}
