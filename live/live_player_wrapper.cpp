/*
 * Runs a live session by asking the load balancer with an HTTP ping which servers to use, building
 * the player that its answer calls for and passing the application's requests on to that player.
 * Reconnecting, falling back from RTMP, changing the data centre and moving to HLS all take the
 * same road: drop the player, adjust the flags that shape the next ping and the choice of player,
 * and ping again. The player reports back here, and the facade tells the application through the
 * sink, which is read and cleared under m_sinkLock. The speaker connection outlives a single
 * player and is stopped and restarted around these changes.
 */
#include "live/live_player_wrapper.h"

#include "base/log_wrapper.h"
#include "live/data_tracking_report.h"
#include "live/strip_special_emoji.h"
#include "live/url_encoded.h"

namespace {

const CTimeValueWrapper kPingRetry(1L, 0);
const CTimeValueWrapper kKeepAlivePeriod(15L, 0);

}  // namespace

CLivePlayerWrapper::CLivePlayerWrapper(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                                       const std::string& strAlbAddress, VideoRawType videoRawType,
                                       AudioSampleSizeType audioSampleSizeType, BOOL bIsMobile,
                                       const std::string& strCacheDir, const std::string& strReportUrl,
                                       BOOL bDocByData, BOOL bDocBySWF, DWORD dwDeviceType)
    : m_strAlbAddress(strAlbAddress),
      m_strReportUrl(strReportUrl),
      m_llSiteID(llSiteID),
      m_llUserID(llUserID),
      m_strUserName(NameStripSpecialEmoji(strUserName)),
      m_videoRawType(videoRawType),
      m_audioSampleSizeType(audioSampleSizeType),
      m_strCacheDir(strCacheDir),
      m_bDocBySWF(bDocBySWF),
      m_bIsMobile(bIsMobile),
      m_dwDeviceType(dwDeviceType),
      m_bDocByData(bDocByData),
      m_keepAlivePeriod(kKeepAlivePeriod),
      m_pingRetryDelay(kPingRetry),
      m_speakerFactory(GetLiveSpeakerFactory()),
      m_factory(DefaultLivePlayerFactory())
{
    if (m_strUserName != strUserName)
        RV_LOG_INFO_THIS("NameStripSpecialEmoji strUserName=" << strUserName << ", m_strUserName=" << m_strUserName);
}

// The sink is cleared before anything is torn down, so whatever the player reports to this facade
// while it leaves no longer reaches the application.
CLivePlayerWrapper::~CLivePlayerWrapper()
{
    RV_LOG_INFO_THIS("destory begin... m_playType=" << m_playType);
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
        m_pSink = nullptr;
    }
    DropPingRequest();
    DropPlayer();
    DeleteSpeaker();
    m_keepAliveTimer.Cancel();
    RV_LOG_INFO_THIS("destory end...");
}

// RV_OK says only that the join was begun; its outcome comes later through the sink's OnJoin. An
// empty conference id or a null sink is refused before any state changes, so a session already
// running goes on.
int CLivePlayerWrapper::Join(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& confId,
                             const std::string& confName, const std::string& userAppData, BOOL UseHttp,
                             RateValue rate, BOOL ForceFlv)
{
    RV_LOG_INFO_THIS("sink=" << sink << " ServiceType=" << serviceType << " ConfID=" << confId
                             << " ConfName=" << confName << " userappdata=***" << " UseHttp=" << UseHttp
                             << " rate=" << rate << " ForceFlv=" << ForceFlv);
    if (confId.empty() || !sink)
        return RV_ERROR_FAILURE;
    m_strConfID = confId;
    m_strConfNameEnc = UrlEncoded(confName);
    StartJoin(sink, serviceType, userAppData, UseHttp, rate, ForceFlv);
    return RV_OK;
}

void CLivePlayerWrapper::StartJoin(IRtmpPlayerSink* sink, ServiceType serviceType, const std::string& userAppData,
                                   BOOL UseHttp, RateValue rate, BOOL ForceFlv)
{
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
        m_pSink = sink;
    }
    // A second join replaces the session: the old player and ping go first.
    DropPlayer();
    DropPingRequest();
    // Players report only a change from a live session.
    m_bIsVod = FALSE;
    // m_bUseHttpFirst keeps the caller's wish, while m_bUseHttpNow may be turned on by the
    // fallback in OnJoin; OnReconnecting copies the first back into the second.
    m_bUseHttpFirst = m_bUseHttpNow = UseHttp;
    m_serviceType = serviceType;
    m_strUserAppData = userAppData;
    // RATE_Normal leaves the stored rate alone, so a rate set earlier through SwitchRate still
    // holds for this join.
    if (rate != RATE_Normal)
        m_rateValue = rate;
    // ForceFlv selects the HLS kind, which ChoosePlayer leaves as it is. PLAY_RTMP is only a
    // starting value that the ping's answer replaces.
    m_playType = ForceFlv ? PLAY_HLS : PLAY_RTMP;
    m_pingTimer.Cancel();
    Ping();
}

void CLivePlayerWrapper::Ping()
{
    std::string url = m_strAlbAddress;
    if (url.empty() || url.back() != '/')
        url += '/';
    // Ids go as stored, only what cannot stand in a query escaped; the name
    // is form-encoded already.
    url += "albcmd/ping?siteid=" + std::to_string(static_cast<unsigned long long>(m_llSiteID)) +
           "&confid=" + UrlSafe(m_strConfID) + "&servicetype=" + std::to_string(static_cast<int>(m_serviceType)) +
           "&userid=" + std::to_string(static_cast<unsigned long long>(m_llUserID)) +
           "&failover=" + (m_bFailover ? "true" : "false") + "&public=true&idc=" + UrlSafe(m_strIdcId) +
           "&confname=" + m_strConfNameEnc + "&enablertmpcdn=true";
    if (!m_pingRequest)
        m_pingRequest = CreateHttpRequest();
    // The result tells only whether the request started; the answer arrives in OnRequestEnd. A
    // request that could not be created takes the same path as one that did not start.
    const int result = m_pingRequest ? m_pingRequest->Get(url, this, 1, 0, FALSE) : RV_ERROR_OUT_OF_MEMORY;
    RV_LOG_INFO_THIS("Ping URL=" << url);
    if (result != RV_OK)
        PingFailed(result, false);
    else
        m_nUnstartedPings = 0;
}

// A ping that started and then failed is retried after the delay, without a limit. One that could
// not even start counts: the first such failure schedules a retry, and a second in a row ends the
// join. Ping sets the count back to zero as soon as a request starts.
void CLivePlayerWrapper::PingFailed(int result, bool started)
{
    RV_LOG_ERROR_THIS("http request failed, code = " << result << (started ? "" : ", not started"));
    m_pingTimer.Cancel();
    if (!started && ++m_nUnstartedPings >= 2) {
        // Nothing will ever answer: the application is told, not left waiting.
        m_nUnstartedPings = 0;
        // The order matters here and at the other failure exits: Leave clears the sink, so a
        // notice sent after it would reach nobody.
        NotifyJoin(RET_JOIN_FAILED);
        Leave(0);
        return;
    }
    m_pingTimer.Schedule(this, m_pingRetryDelay, 1);
}

void CLivePlayerWrapper::OnRequestEnd(int result, IHttpRequest* request, CDataPackage& body)
{
    // A completion from a request that has since been dropped or replaced says nothing about the
    // current join.
    if (request != m_pingRequest.Get())
        return;
    if (result != RV_OK) {
        PingFailed(result, true);
        return;
    }
    m_pingTimer.Cancel();
    const std::string text = body.FlattenPackage();
    RV_LOG_INFO_THIS("PingResult = " << text);
    PingResult answer;
    // An answer that cannot be parsed is treated as temporary and asked for again, whereas a
    // parsed refusal below ends the join.
    if (!ParsePingResult(text, answer)) {
        RV_LOG_WARN_THIS("wrong response not PingResult,strXML=" << text);
        m_pingTimer.Schedule(this, m_pingRetryDelay, 1);
        return;
    }
    m_strConnectSvr = answer.connectsvr;
    m_strTopSvr = answer.topsvr;
    if (!answer.Succeeded()) {
        const RET_CODE code = answer.RefusalCode();
        RV_LOG_WARN_THIS("status join failed reason=" << code << ",m_bFailover=" << m_bFailover);
        NotifyJoin(code);
        Leave(0);
        return;
    }
    ChoosePlayer(answer);
}

void CLivePlayerWrapper::ChoosePlayer(const PingResult& answer)
{
    const std::string rtmpCdnUrl = answer.cdn1.compare(0, 7, "rtmp://") == 0 ? answer.cdn1 : std::string();
    RV_LOG_INFO_THIS("cdn1=" << answer.cdn1 << ", cdn2=" << answer.cdn2 << ", strRtmpCdnUrl=" << rtmpCdnUrl);
    if (m_playType != PLAY_HLS) {
        if (!rtmpCdnUrl.empty())
            m_playType = PLAY_RTMP_CDN;
        else if (!m_bUseHttpNow && !answer.ForceHttp())
            m_playType = PLAY_RTMP;
        else
            m_playType = PLAY_HTTP_FLV;
    }

    LivePlayerParams params;
    params.llSiteID = m_llSiteID;
    params.llUserID = m_llUserID;
    params.strUserName = m_strUserName;
    params.strAlbAddress = m_strAlbAddress;
    params.videoRawType = m_videoRawType;
    params.audioSampleSizeType = m_audioSampleSizeType;
    params.bIsMobile = m_bIsMobile;
    params.strCacheDir = m_strCacheDir;
    params.bDocByData = m_bDocByData;
    params.bDocBySWF = m_bDocBySWF;
    params.dwDeviceType = m_dwDeviceType;
    // The stored rate travels only here; both join calls below pass RATE_Normal.
    params.rateValue = m_rateValue;
    params.strConnectSvr = m_strConnectSvr;
    params.strTopSvr = m_strTopSvr;
    params.strCdn1 = answer.cdn1;
    params.strCdn2 = answer.cdn2;
    params.strRtmpCdnUrl = rtmpCdnUrl;
    params.bFailover = m_bFailover;
    params.userStatus = m_userStatus;

    // Here RET_JOINED means no failure so far. Success is not announced from this method but when
    // the player calls OnJoin.
    RET_CODE code = RET_JOINED;
    m_livePlayer = m_factory->CreatePlayer(m_playType, params, this);
    if (!m_livePlayer) {
        RV_LOG_ERROR_THIS("new IRtmpPlayer fail");
        code = RET_JOIN_FAILED;
    } else {
        m_livePlayer->SetPortConfig(GetPortConfig());
        // A player that cannot join a double-teacher session refuses it.
        const int rv = m_bDoubleTeacher
                           ? m_livePlayer->DTJoin(Sink(), m_serviceType, m_strMainConfID, m_strMainConfNameEnc,
                                                  m_strSubConfID, m_strSubConfNameEnc, m_doubleTeacherStatus,
                                                  m_strGroupID, m_strGroupName, m_strUserAppData, m_bUseHttpNow,
                                                  RATE_Normal, FALSE)
                           : m_livePlayer->Join(Sink(), m_serviceType, m_strConfID, m_strConfNameEnc,
                                                m_strUserAppData, m_bUseHttpNow, RATE_Normal, FALSE);
        if (rv != RV_OK) {
            code = RET_PLAY_FAILED;
            RV_LOG_WARN_THIS("Join failed reason=" << code << ",rv=" << rv);
        }
    }
    // Stored before the failure exit because NotifyJoin hands it to the sink. The next ping sends
    // it as "idc"; an empty one in the answer keeps the id in force.
    if (!answer.idcid.empty())
        m_strIdcId = answer.idcid;
    if (code != RET_JOINED) {
        NotifyJoin(code);
        Leave(0);
    }
}

// Receives the player's join result. A success restarts the speaker and the keep-alive reports,
// then reapplies the closed media before the application hears of it. A failed connection of the
// plain RTMP player is hidden from the application and leads to a new ping; with the other kinds
// the failure is passed on.
void CLivePlayerWrapper::OnJoin(RET_CODE code, const std::string& sessionId)
{
    RV_LOG_INFO_THIS("nResult=" << code << " IdcId=" << m_strIdcId << " m_speaker=" << m_speaker);
    if (code == RET_JOINED && m_speaker)
        ScheduleSpeakerRestart(CTimeValueWrapper(0L, 0));
    if (code == RET_JOINED) {
        m_bJoinedOnce = TRUE;
        m_keepAliveTimer.Cancel();
        m_keepAliveTimer.Schedule(this, m_keepAlivePeriod, 0);
        // Without an id from the player the report takes a time-based one.
        m_strSessionID = sessionId.empty() ? std::to_string(WallClockMs()).substr(4) : sessionId;
        ReportDataTracking("userJoin");
    }
    if (m_playType == PLAY_RTMP && code == RET_JOIN_FAILED) {
        // The RTMP player could not connect: fall back to another player,
        // silently.
        m_bFailover = m_bJoinedOnce;
        m_bUseHttpNow = TRUE;
        DropPlayer();
        Ping();
        return;
    }
    if (code == RET_JOINED) {
        // The speaker goes on through a failover: what the user closed in
        // the meantime holds for it as for the new player.
        if (m_speaker)
            ApplyClosedMedia(*m_speaker);
        if (m_livePlayer)
            ApplyClosedMedia(*m_livePlayer);
    }
    NotifyJoin(code);
    RV_LOG_INFO_THIS("Over...");
}

// Moves a running session to a new player, whether a player asks for it or a change of data centre
// does. The ping under way and both pending timers go first, so that neither an old answer nor an
// early speaker restart interferes with the new attempt. HTTP use returns to the caller's original
// wish, which gives RTMP another chance after an earlier fallback. A calling player is deleted
// here too, as in OnJoin.
void CLivePlayerWrapper::OnReconnecting()
{
    RV_LOG_WARN_THIS("m_playType=" << m_playType << " UseHttpFirst=" << m_bUseHttpFirst
                                   << " UseHttpNow=" << m_bUseHttpNow);
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
        if (m_pSink)
            m_pSink->OnReconnecting();
    }
    DropPingRequest();
    m_pingTimer.Cancel();
    m_speakerTimer.Cancel();
    m_bFailover = TRUE;
    m_bUseHttpNow = m_bUseHttpFirst;
    DropPlayer();
    // Restarted after the next successful join.
    if (m_speaker)
        m_speaker->Stop();
    Ping();
}

void CLivePlayerWrapper::SetUserStatus(UserStatus& status)
{
    // Only stored: it takes effect with the next player that ChoosePlayer builds.
    m_userStatus = status;
}

void CLivePlayerWrapper::OnLiveDemand(BOOL bIsOpen)
{
    RV_LOG_INFO_THIS("bIsOpen=" << bIsOpen << " m_bIsVod=" << m_bIsVod << " m_speaker=" << m_speaker);
    m_bIsVod = bIsOpen;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
        if (m_pSink)
            m_pSink->OnLiveDemand(bIsOpen);
    }
    // Nobody speaks into an on-demand session.
    if (bIsOpen && m_speaker)
        CloseSpeaker();
}

void CLivePlayerWrapper::OnLeave()
{
    m_keepAliveTimer.Cancel();
}

// Ends the session but keeps the objects. The sink is cleared before the player leaves, so reports
// that come through this facade meanwhile go nowhere. Clearing the data centre id and the failover
// flag makes the next join's ping start afresh with an empty "idc" and "failover=false".
int CLivePlayerWrapper::Leave(int reason)
{
    RV_LOG_INFO_THIS("m_livePlayer=" << m_livePlayer << " m_speaker=" << m_speaker);
    // A ping still under way must neither repeat nor build a player.
    DropPingRequest();
    m_pingTimer.Cancel();
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
        m_pSink = nullptr;
    }
    m_pPublishSink = nullptr;
    m_strIdcId.clear();
    m_bFailover = FALSE;
    // The player and the speaker stay until the facade goes or replaces
    // them.
    if (m_livePlayer)
        m_livePlayer->Leave(reason);
    if (m_speaker)
        m_speaker->Stop();
    m_keepAliveTimer.Cancel();
    return RV_OK;
}

void CLivePlayerWrapper::OnTimer(CTimerWrapper* timer)
{
    if (timer == &m_pingTimer)
        Ping();
    else if (timer == &m_speakerTimer)
        RestartSpeaker();
    else if (timer == &m_keepAliveTimer)
        ReportDataTracking("keepAlive");
}

// Sends nothing itself: the sink receives the report address and the JSON. Without an address no
// report is made.
void CLivePlayerWrapper::ReportDataTracking(const std::string& type)
{
    if (m_strReportUrl.empty())
        return;
    const std::string json = FormatDataTrackingReport(type, m_strConfID, m_llUserID, WallClockMs(), m_strSessionID);
    // The JSON carries the session id: the log names only the report.
    RV_LOG_INFO_THIS("report url=" << m_strReportUrl << " type=" << type);
    CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
    if (m_pSink)
        m_pSink->OnReportDataTracking(m_strReportUrl, json);
}

void CLivePlayerWrapper::NotifyJoin(RET_CODE code)
{
    // The lock is held during the call, so another thread cannot clear the sink halfway through.
    // It is recursive, so the sink may call back into the facade on the same thread, for instance
    // to leave.
    CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
    if (m_pSink)
        m_pSink->OnJoin(code, m_strIdcId);
}

IRtmpPlayerSink* CLivePlayerWrapper::Sink()
{
    // The lock covers only the reading of the pointer, not what the caller does with it
    // afterwards.
    CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
    return m_pSink;
}

void CLivePlayerWrapper::DropPlayer()
{
    if (!m_livePlayer)
        return;
    // Cleared first: the player may report back while it leaves.
    IRtmpPlayer* player = m_livePlayer;
    // A nested DropPlayer finds null and returns, so the player is deleted once.
    m_livePlayer = nullptr;
    player->Leave(0);
    delete player;
}

void CLivePlayerWrapper::DropPingRequest()
{
    if (!m_pingRequest)
        return;
    // A completion still under way must not reach this facade.
    m_pingRequest->SetSink(nullptr);
    m_pingRequest = nullptr;
}

// The rate is stored even when there is no player and the call fails, so the next HLS player
// starts with it. An HLS player switches in place; any other is replaced through a new ping marked
// as a failover. The kind then stays HLS through later reconnects until the next Join sets it
// anew.
int CLivePlayerWrapper::SwitchRate(RateValue rate)
{
    RV_LOG_INFO_THIS("old rate=" << m_rateValue << " new rate=" << rate << " m_playType=" << m_playType);
    m_rateValue = rate;
    if (!m_livePlayer)
        return RV_ERROR_FAILURE;
    if (m_playType == PLAY_HLS)
        return m_livePlayer->SwitchRate(m_rateValue);
    // Only the HLS player plays several rates.
    DropPlayer();
    m_bFailover = TRUE;
    m_playType = PLAY_HLS;
    m_pingTimer.Cancel();
    Ping();
    return RV_OK;
}

int CLivePlayerWrapper::SetIdcId(const std::string& idcId)
{
    RV_LOG_INFO_THIS("old IdcId=" << m_strIdcId << " now IdcId=" << idcId << " m_bFailover=" << m_bFailover);
    // With neither a player nor a failover under way the id simply waits for the first ping.
    if (!m_livePlayer && !m_bFailover) {
        m_strIdcId = idcId;
        return RV_OK;
    }
    if (idcId == m_strIdcId)
        return RV_OK;
    // If "a1" is in force, "a1" again does nothing, "b2" is stored and reconnects, and "auto" is
    // stored as empty, so the ping carries "&idc=" without a value.
    m_strIdcId = idcId == "auto" ? std::string() : idcId;
    OnReconnecting();
    return RV_OK;
}

void CLivePlayerWrapper::ClearIdcId()
{
    RV_LOG_INFO_THIS("m_strIdcId=" << m_strIdcId);
    m_strIdcId.clear();
    ResetIdcId();
}

// Reconnects with whatever id is stored; it clears nothing itself, which is why ClearIdcId empties
// the id before calling it.
void CLivePlayerWrapper::ResetIdcId()
{
    RV_LOG_INFO_THIS("m_strIdcId=" << m_strIdcId);
    bool joined;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_sinkLock);
        joined = m_pSink != nullptr;
    }
    // An idle facade has no session to take to another data centre.
    if (joined)
        OnReconnecting();
}

int CLivePlayerWrapper::ChatToAll(const std::string& strContent, const std::string& strRichtext,
                                  const std::string& id, const std::string& toSubClass, const std::string& toGroup)
{
    if (!m_livePlayer)
        return RV_ERROR_FAILURE;
    const std::string content = TextStripSpecialEmoji(strContent);
    const std::string richText = TextStripSpecialEmoji(strRichtext);
    // Reported before the player is asked, so the report goes out even if the player then refuses
    // the message. The other submit methods keep this order.
    ReportDataTracking("submitChat");
    return m_livePlayer->ChatToAll(content, richText, id, toSubClass, toGroup);
}

int CLivePlayerWrapper::Chat(const std::string& strContent, const std::string& strRichtext, const std::string& id,
                             DWORD toUserId, const std::string& toSubClass, const std::string& toGroup)
{
    if (!m_livePlayer)
        return RV_ERROR_FAILURE;
    const std::string content = TextStripSpecialEmoji(strContent);
    const std::string richText = TextStripSpecialEmoji(strRichtext);
    ReportDataTracking("submitChatTo");
    return m_livePlayer->Chat(content, richText, id, toUserId, toSubClass, toGroup);
}

int CLivePlayerWrapper::Question(const std::string& id, const std::string& strContent)
{
    if (!m_livePlayer)
        return RV_ERROR_FAILURE;
    const std::string content = TextStripSpecialEmoji(strContent);
    ReportDataTracking("submitQuestion");
    return m_livePlayer->Question(id, content);
}

int CLivePlayerWrapper::SameQuestion(const std::string& id)
{
    // Only an id is sent, so there is no text to strip, and no report is made.
    return m_livePlayer ? m_livePlayer->SameQuestion(id) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::VoteSubmit(const std::string& strVote)
{
    if (!m_livePlayer)
        return RV_ERROR_FAILURE;
    const std::string vote = TextStripSpecialEmoji(strVote);
    ReportDataTracking("submitVote");
    return m_livePlayer->VoteSubmit(vote);
}

int CLivePlayerWrapper::CloseAudio(BOOL bClose)
{
    // Kept without a player too: a later player gets it after its join.
    m_bCloseAudio = bClose;
    // The other speakers' voices that reach the user through the speaker
    // connection go quiet too, not only the player's playout, and at once,
    // also while a failover has no player. The microphone is not closed.
    if (m_speaker)
        m_speaker->CloseAudio(bClose);
    // A failure here means only that no player was there to tell: the wish is stored and the
    // speaker, if there is one, has already followed it.
    return m_livePlayer ? m_livePlayer->CloseAudio(bClose) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::CloseVideo(BOOL bClose)
{
    m_bCloseVideo = bClose;
    if (m_speaker)
        m_speaker->CloseVideo(bClose);
    return m_livePlayer ? m_livePlayer->CloseVideo(bClose) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::HandleInvite(DWORD nType, BOOL bIsAccept)
{
    return m_livePlayer ? m_livePlayer->HandleInvite(nType, bIsAccept) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::HandleRollCall(BOOL bAnswer)
{
    return m_livePlayer ? m_livePlayer->HandleRollCall(bAnswer) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::HandUp(BOOL bUp)
{
    return m_livePlayer ? m_livePlayer->HandUp(bUp) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::DlFileShare(const std::string& url, const std::string& path)
{
    return m_livePlayer ? m_livePlayer->DlFileShare(url, path) : RV_ERROR_FAILURE;
}

int CLivePlayerWrapper::GetUserInfoById(LONGLONG* pllUserID, DWORD dwUserNum)
{
    return m_livePlayer ? m_livePlayer->GetUserInfoById(pllUserID, dwUserNum) : RV_ERROR_FAILURE;
}

// The new name is stored only after the player accepts it, so a player built by a later ping
// carries the name the session last accepted. On failure the old name stays in force.
int CLivePlayerWrapper::ChangeUserName(const std::string& name)
{
    if (!m_livePlayer)
        return RV_ERROR_FAILURE;
    const int rv = m_livePlayer->ChangeUserName(name);
    if (rv == RV_OK)
        m_strUserName = name;
    else
        RV_LOG_ERROR_THIS("change nickname failed,oldname=" << m_strUserName << ",new nickname=" << name);
    return rv;
}
