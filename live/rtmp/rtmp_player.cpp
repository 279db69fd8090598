/*
 * Runs one live session as a state machine around m_playstatus, from the load-balancer ping to the
 * leave. Join or DTJoin stores the session's parameters and pings; Connect2RtmpSvr opens the RTMP
 * session, and OnConnect, OnJoinResult and OnPlay carry it on to playing. Many steps are deferred:
 * a method sets the state and arms m_statusTimer, and OnTimer acts on that state. RegisterWrapper
 * has to come before a join. The facade may delete the player inside its OnJoin or OnReconnecting,
 * so those calls come last in their methods.
 */
#include "live/rtmp/rtmp_player.h"

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "http/http_log_text.h"
#include "live/doc_cache_folder.h"
#include "live/live_player_wrapper.h"
#include "live/rtmp/buffer_data.h"
#include "live/rtmp/doc_page.h"
#include "live/rtmp/fake_proxy.h"
#include "live/rtmp/showed_page.h"
#include "live/rtmp/video_msg.h"
#include "live/server_host.h"
#include "live/session_xml.h"
#include "live/url_encoded.h"
#include "rtmp/amf/amf_null.h"
#include "rtmp/amf/amf_number.h"
#include "rtmp/pdu/rtmp_invoke.h"

namespace {

constexpr int kVideoRawTypeMax = 5;
constexpr int kRawH264 = 255;
// Normal play-out starts this long after the start of play even without audio.
constexpr DWORD kFirstAudioWaitMs = 5000;
constexpr DWORD kInitialRecvDiffMs = 500;

const CTimeValueWrapper kAtOnce(0L, 0);
const CTimeValueWrapper kConnectRetry(1L, 0);
const CTimeValueWrapper kReconnectDelay(1L, 0);
// A server named by number that sends no join result counts as joined.
const CTimeValueWrapper kNumericJoinWait(2L, 0);
const CTimeValueWrapper kPlayTick(0L, 10000);
// Counts the first attempt too.
constexpr int kMaxConnectAttempts = 4;
constexpr DWORD kStatusLinePeriodMs = 3000;
// Silence while buffering before one "keepAlive" goes out, and the wait
// for an answer after it.
constexpr DWORD kKeepAliveSilenceMs = 20000;
constexpr DWORD kKeepAliveAnswerMs = 10000;

// Shared by all players and read when OnConnect arms the timer, so a change takes effect at the
// next connect.
CTimeValueWrapper g_joinTimeout(CRtmpPlayer::kJoinTimeoutSeconds, 0);

// Kept once for the process: one RTMP player runs at a time.
bool g_statusLineStarted = false;
DWORD g_statusLineDeadline = 0;
// Outlives the player that set it; KeepAlive clears it once data has come lately or the player is
// not buffering.
bool g_keepAliveSent = false;
DWORD g_keepAliveSendTick = 0;

}  // namespace

// Static, so it can still be read when the player is gone. The destructor sets it and the next
// player's ResetVar clears it for the whole process.
std::atomic<bool> CRtmpPlayer::m_bDelete{false};

namespace {

struct AudioFormat
{
    int rate;
    int channels;
};

// The application's audio output format; unknown types give 16000 Hz mono.
AudioFormat AudioOutputFormat(AudioSampleSizeType type)
{
    // Types 0 to 3 are mono and 4 to 7 the same rates in stereo, so 5 gives 32000 Hz with two
    // channels.
    static const AudioFormat kFormats[] = {{16000, 1}, {32000, 1}, {44000, 1}, {48000, 1},
                                           {16000, 2}, {32000, 2}, {44000, 2}, {48000, 2}};
    return type >= 0 && type <= 7 ? kFormats[type] : kFormats[0];
}

}  // namespace

void CRtmpPlayer::SetJoinTimeout(const CTimeValueWrapper& timeout)
{
    g_joinTimeout = timeout;
}

// Has to run on the thread that will drive the player, because the message queue is taken from the
// current thread.
CRtmpPlayer::CRtmpPlayer(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                         const std::string& strAlbAddress, VideoRawType nVideoRawType,
                         AudioSampleSizeType nAudioType, BOOL bIsMobile, const std::string& strCacheDir,
                         BOOL bDocByData, BOOL bDocBySWF, DWORD dwDeviceType)
    : m_llSiteID(llSiteID),
      m_llUserID(llUserID),
      m_strUserName(strUserName),
      m_strUserNameUrl(UrlEncoded(strUserName)),
      m_strUserNameXml(XmlEscaped(strUserName)),
      m_strPingUrl(strAlbAddress),
      m_dwDeviceType(dwDeviceType),
      m_bDocByData(bDocByData),
      m_bDocBySWF(bDocBySWF),
      m_pMsgQueue(CThreadManager::Instance()->GetCurrentThread()->GetMsgQueue()),
      m_self(std::make_shared<CRtmpPlayer*>(this)),
      m_pageCursor(m_showedPages.end()),
      m_strDocCacheDir(strCacheDir)
{
    RV_LOG_INFO_THIS("BUILD TIME=" << __DATE__ << " " << __TIME__ << " alb=" << strAlbAddress
                                   << ",nVideoRawType=" << nVideoRawType << ",nAudioType=" << nAudioType
                                   << ",bIsMobile=" << bIsMobile << ",bDocByData=" << bDocByData
                                   << ",bDocBySWF=" << bDocBySWF << ",dwDeviceType=" << dwDeviceType);
    // 255 sets a flag of its own instead of a raw picture type. Any other value outside 0 to 5
    // leaves the default type in place.
    if (nVideoRawType == kRawH264)
        m_bRawH264 = TRUE;
    else if (nVideoRawType >= 0 && nVideoRawType <= kVideoRawTypeMax)
        m_videoRawType = nVideoRawType;
    const AudioFormat format = AudioOutputFormat(nAudioType);
    m_nSampleRate = format.rate;
    m_nChannels = format.channels;
    // A base of "x" and one of "x/" both become "x/albcmd/ping?".
    if (m_strPingUrl.empty() || m_strPingUrl.back() != '/')
        m_strPingUrl += '/';
    m_strPingUrl += "albcmd/ping?";
    ResetVar();
    // Page files outlive their CDocPage objects, so the folder may still hold those of an earlier
    // player.
    EmptyDocCacheFolder(m_strDocCacheDir);
}

CRtmpPlayer::~CRtmpPlayer()
{
    RV_LOG_INFO_THIS("destory begin...");
    // Comes first, so that pictures already decoded and on their way find no sink.
    CFakeProxy::Instance()->SetSink(nullptr);
    if (m_video_thread) {
        m_video_thread->Stop(nullptr);
        // The thread is joined before m_decodeMutex is taken: joining under the lock would never
        // end if the thread were waiting for that lock.
        m_video_thread->Join(0);
        m_video_thread->Destory(0);
        m_video_thread = nullptr;
        RV_LOG_INFO_THIS("destory HERE");
    }
    // Held to the end of the body, which still comes before the mutex member itself is destroyed.
    CLockObjT<CMutexWrapper> lock(m_decodeMutex);
    m_statusTimer.Cancel();
    m_joinTimer.Cancel();
    m_joinTimeoutTimer.Cancel();
    m_bDelete = true;
    DestroyAudioDecoder();
    DestroyVideoDecoder();
    StopSession();
    ClearVideoFrames();
    ClearDocuments();
    DropRequests();
    // Null after Leave, so the user status is not handed back a second time.
    if (m_pWrapperSink) {
        m_pWrapperSink->SetUserStatus(m_userStatus);
        m_pWrapperSink = nullptr;
    }
    RV_LOG_INFO_THIS("destory end...");
}

// Brings the per-session state back to its start for the constructor, for Leave and for a
// reconnect without a facade. Conference ids, names and server addresses are kept, which lets such
// a reconnect ping for the same session again.
void CRtmpPlayer::ResetVar()
{
    m_bDelete = false;
    m_bNeedAudioDecoder = TRUE;
    m_dwNextAudioTick = 0;
    m_dwLastPlayTs = 0;
    m_dwLastPlayTick = 0;
    m_dwLastVideoTick = 0;
    m_dwLastVideoTs = 0;
    m_nRecvAudio = 0;
    m_nRecvVideo = 0;
    m_nCallAudio = 0;
    m_nCallVideo = 0;
    m_dwPubChatId = 0;
    m_bAac = FALSE;
    m_bInVideo = FALSE;
    m_bVideoEndFlag = FALSE;
    m_bDocSwitch = false;
    m_dwVideoRestartTick = kUnset;
    m_bNoVideo = FALSE;
    m_bNoAudio = FALSE;
    m_bBuffering = FALSE;
    // RegisterWrapper sets this and the user status, so it must be called after a reset, not
    // before.
    m_bFailover = FALSE;
    m_nJoinResult = RET_JOINED;
    m_buffers.clear();
    m_dwBaseTick = kUnset;
    m_nAudioBufferNum = 10;
    m_bGetAudio = TRUE;
    m_dwFirstAudioDeadline = 0;
    ClearDocuments();
    // Whoever needs the status must have passed it on by now; Leave gives it to the facade first.
    m_userStatus.Rest();
    m_dwPubChatId = 0;
    m_bChatMuted = FALSE;
    m_strRollCallType.clear();
    m_bIsRostrum = FALSE;
}

void CRtmpPlayer::RegisterWrapper(CLivePlayerWrapper* pWrapperSink, const std::string& strConnectSvr,
                                  const std::string& strTopSvr, BOOL bFailover, UserStatus& userStatus)
{
    RV_LOG_INFO_THIS("register pWrapperSink: " << pWrapperSink << " strConnectSvr: " << strConnectSvr
                                               << " strTopSvr: " << strTopSvr << " bFailover: " << bFailover
                                               << " userStatus: " << userStatus.Get());
    m_pWrapperSink = pWrapperSink;
    m_strConnectSvr = strConnectSvr;
    m_strTopSvr = strTopSvr;
    m_bFailover = bFailover;
    // The player works on m_userStatus and hands it back through SetUserStatus when it reconnects,
    // leaves or is destroyed.
    m_userStatus = userStatus;
}

int CRtmpPlayer::Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfID,
                      const std::string& strConfName, const std::string& strUserAppData, BOOL /*bUseHttp*/,
                      RateValue /*rate*/, BOOL /*bForceFlv*/)
{
    // Refused before anything is changed, so a bad call leaves the current state alone.
    if (!m_pWrapperSink || !pSink || strConfID.empty())
        return RV_ERROR_FAILURE;
    // A timer left from an earlier join would otherwise count as a successful join result for this
    // one.
    m_joinTimer.Cancel();
    m_pSink = pSink;
    CFakeProxy::Instance()->SetSink(pSink);
    m_strConfID = strConfID;
    m_strUserAppData = strUserAppData;
    // Stored already encoded, unlike the id, which Connect2RtmpSvr escapes when it builds the URL.
    m_strConfName = UrlEncoded(strConfName);
    m_nServiceType = serviceType;
    return StartJoin();
}

int CRtmpPlayer::DTJoin(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strMainConfID,
                        const std::string& strMainConfName, const std::string& strSubConfID,
                        const std::string& strSubConfName, const DoubleTeacherStatus& status,
                        const std::string& strGroupID, const std::string& strGroupName,
                        const std::string& strUserAppData, BOOL /*bUseHttp*/, RateValue /*rate*/,
                        BOOL /*bForceFlv*/)
{
    if (!m_pWrapperSink || !pSink)
        return RV_ERROR_FAILURE;
    m_joinTimer.Cancel();
    m_pSink = pSink;
    CFakeProxy::Instance()->SetSink(pSink);
    m_strSubConfID = strSubConfID;
    m_strMainConfID = strMainConfID;
    m_strGroupID = strGroupID;
    m_strGroupName = strGroupName;
    m_strMainConfName = UrlEncoded(strMainConfName);
    m_strSubConfName = UrlEncoded(strSubConfName);
    // Only status 1 selects the main conference; every other value falls to the sub conference.
    m_nDoubleTeacherStatus = status.dwStatus == 1 ? 1 : 0;
    m_strConfID = m_nDoubleTeacherStatus ? m_strMainConfID : m_strSubConfID;
    m_strConfName = m_nDoubleTeacherStatus ? m_strMainConfName : m_strSubConfName;
    m_strUserAppData = strUserAppData;
    m_nServiceType = serviceType;
    return StartJoin();
}

// RV_OK means only that the join has begun; its outcome reaches the facade through OnJoin.
int CRtmpPlayer::StartJoin()
{
    // Leave does not stop the thread, so a later join on the same player finds it and skips the
    // creation.
    if (!m_video_thread) {
        CThreadManager::Instance()->CreateTaskThread(m_video_thread, FALSE, CThreadManager::TF_JOINABLE, -1);
        if (!m_video_thread) {
            RV_LOG_ERROR_THIS("CreateTaskThread m_video_thread error ");
            return RV_ERROR_FAILURE;
        }
    }
    m_playstatus = kJoinRequested;
    m_nConnectCount = 0;
    m_dwMaxDelay = kMaxDelayMs;
    Ping();
    return RV_OK;
}

void CRtmpPlayer::Connect2RtmpSvr(const std::string& strConnectSvr, const std::string& strTopSvr)
{
    const std::string host = ServerHost(strConnectSvr);
    const int joinType = m_dwDeviceType == 3 ? 20 : 17;
    // Ids and the top server go as stored, only what cannot stand in a URL
    // escaped; the user's name and data are form-encoded.
    const std::string url = "rtmp://" + host + "/" + UrlPathSafe(m_strConfID) +
                            "?fakeclient=true&new=true&servicetype=" + std::to_string(m_nServiceType) +
                            "&topsvr=" + UrlSafe(strTopSvr) +
                            "&siteid=" + std::to_string(static_cast<unsigned long long>(m_llSiteID)) +
                            "&userid=" + std::to_string(static_cast<unsigned long long>(m_llUserID)) +
                            "&username=" + m_strUserNameUrl + "&jointype=" + std::to_string(joinType) +
                            "&userappdata=" + UrlEncoded(m_strUserAppData) +
                            "&failover=" + (m_bFailover ? "true" : "false") + "&groupid=" + UrlSafe(m_strGroupID) +
                            "&groupname=" + UrlSafe(m_strGroupName) + "&subclassid=" + UrlSafe(m_strSubConfID);
    // The player holds one session at a time, so the old one is stopped before its pointer is
    // overwritten.
    StopSession();
    m_rtmp_client = CreateCliSession();
    m_rtmp_client->Connect(url, "", this);
    m_playstatus = kConnecting;
    m_strConnectSvr = strConnectSvr;
    // Decides in OnConnect whether a missing join result may be taken as success.
    m_bIsDNSServer = IsDNSServer(strConnectSvr);
    // The query carries the user's application data.
    RV_LOG_INFO_THIS("connect url=" << AddressForLog(url));
}

// FALSE needs a server made of digits and dots alone; a name such as "live1" gives TRUE because of
// its letters.
BOOL CRtmpPlayer::IsDNSServer(const std::string& strSvr)
{
    if (strSvr.empty()) {
        RV_ASSERT_FAILED("!strSvr.empty()");
        return FALSE;
    }
    return strSvr.find_first_not_of("0123456789.") != std::string::npos;
}

void CRtmpPlayer::OnConnect(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult);
    if (nResult != RV_OK) {
        // The retry goes back to the load balancer rather than straight to the same server.
        m_playstatus = kPinging;
        // Failures one to three each arm a retry; the fourth brings the count to 4 and reports
        // RET_JOIN_FAILED.
        if (++m_nConnectCount < kMaxConnectAttempts) {
            m_statusTimer.Cancel();
            m_statusTimer.Schedule(this, kConnectRetry, 1);
            return;
        }
        // The facade may delete this player inside the call.
        if (m_pWrapperSink)
            m_pWrapperSink->OnJoin(RET_JOIN_FAILED, std::string());
        return;
    }
    if (!m_bIsDNSServer)
        m_joinTimer.Schedule(this, kNumericJoinWait, 1);
    // A connection that succeeds gives the next round its full number of attempts.
    m_nConnectCount = 0;
    m_joinTimeoutTimer.Cancel();
    // Covers the whole stretch from here to OnPlay, not just the join result.
    m_joinTimeoutTimer.Schedule(this, g_joinTimeout, 1);
}

// Takes the server's answer to the join, or the 0 that OnTimer supplies when m_joinTimer runs out.
// Success asks for the stream and leaves the join time-out running, since only OnPlay completes
// the join.
void CRtmpPlayer::OnJoinResult(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << " m_rtmp_client=" << m_rtmp_client.Get());
    // With a real result in hand, the timer must not deliver a second one.
    m_joinTimer.Cancel();
    switch (nResult) {
    case 0:
        if (!m_rtmp_client) {
            RV_LOG_WARN_THIS("m_rtmp_client is NULL...");
            return;
        }
        m_rtmp_client->Play(kStreamName);
        m_playstatus = kJoined;
        // Later connects of this player then carry failover=true in their URL.
        m_bFailover = TRUE;
        m_statusTimer.Cancel();
        return;
    case 1:
        FailJoin(RET_REFUSED_REASON5);
        return;
    case 2:
        FailJoin(RET_REFUSED_16);
        return;
    case 3:
        FailJoin(RET_REFUSED_17);
        return;
    // Not a failure for the facade's OnJoin: the player goes through the delayed reconnect
    // instead.
    case 4:
        m_playstatus = kReconnect;
        m_statusTimer.Cancel();
        m_statusTimer.Schedule(this, kReconnectDelay, 1);
        return;
    default:
        FailJoin(RET_PLAY_FAILED);
        return;
    }
}

// Reports through a zero-delay timer. The facade may delete the player in OnJoin, so it is told
// from OnTimer and not in the middle of the caller; m_nJoinResult keeps the code until then.
void CRtmpPlayer::FailJoin(RET_CODE code)
{
    m_joinTimeoutTimer.Cancel();
    m_playstatus = kJoinFailed;
    m_nJoinResult = code;
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, kAtOnce, 1);
}

void CRtmpPlayer::OnJoinTimeout()
{
    RV_LOG_WARN_THIS("no play within the join time-out, m_playstatus=" << m_playstatus);
    StopSession();
    FailJoin(RET_JOIN_TIMEOUT);
}

void CRtmpPlayer::OnPlay(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", status=" << m_playstatus);
    // A repeated notice would reset the receive state and report the join twice.
    if (m_playstatus == kPlaying)
        return;
    m_joinTimeoutTimer.Cancel();
    m_statusTimer.Cancel();
    if (nResult != RV_OK) {
        if (m_pWrapperSink)
            m_pWrapperSink->OnJoin(RET_PLAY_FAILED, std::string());
        return;
    }
    m_nAudioNum = 0;
    m_dwLastRecvTick = kUnset;
    m_dwRecvDiff = kInitialRecvDiffMs;
    m_playstatus = kPlaying;
    // PushMedia is driven from here on by the play tick, with the deadline below as the limit for
    // waiting on audio.
    m_bGetAudio = FALSE;
    m_dwFirstAudioDeadline = get_tick_count() + kFirstAudioWaitMs;
    // Count 0 keeps the timer repeating, where the 1 used for the other steps fires it once.
    m_statusTimer.Schedule(this, kPlayTick, 0);
    if (m_pWrapperSink)
        m_pWrapperSink->OnJoin(RET_JOINED, std::string());
}

// All three timers end here. The two join timers are told apart by address; for m_statusTimer the
// current m_playstatus says what is due.
void CRtmpPlayer::OnTimer(CTimerWrapper* pTimer)
{
    PrintStatus();
    if (pTimer == &m_joinTimer) {
        // The wait ran out without an answer, which counts as joined.
        OnJoinResult(0);
        return;
    }
    if (pTimer == &m_joinTimeoutTimer) {
        OnJoinTimeout();
        return;
    }
    switch (m_playstatus) {
    case kPinging:
        Ping();
        return;
    case kConnecting:
        return;
    case kPlaying:
        PushMedia();
        KeepAlive();
        return;
    // Reached by the still repeating play tick after the server ended the session; Leave cancels
    // that timer.
    case kLeaving:
        Leave(0);
        return;
    case kJoinFailed: {
        RV_LOG_INFO_THIS("join failed " << m_nJoinResult);
        // Set before the call, so that an OnStop arriving while the facade handles the failure is
        // ignored.
        m_playstatus = kLeaving;
        // The facade may delete this player inside the call.
        if (m_pWrapperSink)
            m_pWrapperSink->OnJoin(m_nJoinResult, std::string());
        return;
    }
    case kReconnect:
        Reconnect();
        return;
    case kSwitchConference:
        SwitchConference();
        return;
    default:
        RV_LOG_WARN_THIS("wrong status " << m_playstatus);
        return;
    }
}

// With a facade the player only hands over its user status, which can go to the next player
// through RegisterWrapper. Without one it restarts itself: it drops the decoders, resets its state
// and pings again.
void CRtmpPlayer::Reconnect()
{
    m_statusTimer.Cancel();
    if (m_pWrapperSink) {
        m_pWrapperSink->SetUserStatus(m_userStatus);
        // The facade leaves and deletes this player inside the call.
        m_pWrapperSink->OnReconnecting();
        return;
    }
    // The sink is called outside the lock: it may call back into the player.
    if (m_pSink)
        m_pSink->OnReconnecting();
    DestroyAudioDecoder();
    {
        // The lock covers the video decoder alone; the reset and the ping run without it.
        CLockObjT<CMutexWrapper> lock(m_decodeMutex);
        DestroyVideoDecoder();
    }
    ResetVar();
    Ping();
}

// Called on every timer event, but writes one line per period at most. Its counters therefore
// cover the time since the last line.
void CRtmpPlayer::PrintStatus()
{
    const DWORD now = get_tick_count();
    if (!g_statusLineStarted) {
        g_statusLineStarted = true;
        g_statusLineDeadline = now + kStatusLinePeriodMs;
    }
    // The signed difference survives the wrap of the tick counter: with the deadline at 5 and now
    // at 4294967290 it is -11, so the wait goes on.
    if (static_cast<int32_t>(now - g_statusLineDeadline) < 0)
        return;
    const int appAudioLen = m_pSink ? m_pSink->OnGetAudioQueueLen() : -1;
    // The diff value is the time since the last line was due to start counting: 200 ms past the
    // deadline prints 3200.
    RV_LOG_INFO_THIS("Print Status:m_nAudioNum=" << m_nAudioNum << " m_buffers=" << m_buffers.size()
                                                << ",recv audio=" << m_nRecvAudio << ",recv video=" << m_nRecvVideo
                                                << ",call audio=" << m_nCallAudio << ",call video=" << m_nCallVideo
                                                << ", app_audio_len=" << appAudioLen
                                                << ",diff=" << now - g_statusLineDeadline + kStatusLinePeriodMs);
    // Counted from now, so a long pause gives one late line and not a burst of them.
    g_statusLineDeadline = now + kStatusLinePeriodMs;
    m_nRecvAudio = 0;
    m_nRecvVideo = 0;
    m_nCallAudio = 0;
    m_nCallVideo = 0;
}

// Finds a dead connection while the player is buffering. After 20 seconds of silence one probe
// goes out, and more than 10 further seconds without data start a reconnect, so a break shows
// after about 30 seconds.
void CRtmpPlayer::KeepAlive()
{
    if (!m_rtmp_client)
        return;
    const DWORD now = get_tick_count();
    // Any data received moves GetLastRecvTime on, so the answer to the probe needs no handling of
    // its own.
    if (now - m_rtmp_client->GetLastRecvTime() < kKeepAliveSilenceMs || !m_bBuffering) {
        g_keepAliveSent = false;
        return;
    }
    if (!g_keepAliveSent) {
        RV_LOG_WARN_THIS("send keep alive");
        g_keepAliveSendTick = now;
        g_keepAliveSent = true;
        CAmfNull null(TRUE);
        CAmfNumber zero(0);
        CRtmpInvoke invoke("keepAlive", 0, TRUE);
        invoke.SetParams(&null);
        for (int i = 0; i < 4; ++i)
            invoke.SetParams(&zero);
        m_rtmp_client->SendInvoke(invoke);
        return;
    }
    if (now - g_keepAliveSendTick <= kKeepAliveAnswerMs)
        return;
    RV_LOG_WARN_THIS("now reconnct");
    // An error reason sends this down the same delayed reconnect as a lost connection.
    OnStop(RV_ERROR_FAILURE);
}

void CRtmpPlayer::OnStop(int nReason)
{
    RV_LOG_INFO_THIS("nReason=" << nReason << ", m_playstatus=" << m_playstatus);
    // A leave or a conference switch is already under way, and the stop belongs to it.
    if (m_playstatus == kLeaving || m_playstatus == kSwitchConference)
        return;
    m_joinTimeoutTimer.Cancel();
    // An orderly end keeps this state; an error replaces it with kReconnect just below.
    m_playstatus = kLeaving;
    if (nReason != RV_OK) {
        m_playstatus = kReconnect;
        m_statusTimer.Cancel();
        m_statusTimer.Schedule(this, kReconnectDelay, 1);
        return;
    }
    // The server ended the session; the next play tick leaves.
    if (m_pWrapperSink)
        m_pWrapperSink->OnLeave();
    if (m_pSink)
        m_pSink->OnLeave(RET_NORMAL_END);
}

// Ends the session but keeps the player usable. The facade pointer is dropped, so another join
// needs RegisterWrapper again.
int CRtmpPlayer::Leave(int /*reason*/)
{
    RV_LOG_INFO_THIS("leave");
    if (m_playstatus == kPlaying) {
        m_playstatus = kLeaving;
        if (!m_rtmp_client)
            RV_ASSERT_FAILED("m_rtmp_client");
    }
    m_joinTimeoutTimer.Cancel();
    DestroyAudioDecoder();
    {
        // Released before the session is stopped and the facade is called, so neither runs under
        // the decoder lock.
        CLockObjT<CMutexWrapper> lock(m_decodeMutex);
        DestroyVideoDecoder();
    }
    StopSession();
    DropRequests();
    if (m_pWrapperSink) {
        // Has to come before ResetVar, which wipes the status.
        m_pWrapperSink->SetUserStatus(m_userStatus);
        m_pWrapperSink = nullptr;
    }
    m_pSink = nullptr;
    CFakeProxy::Instance()->SetSink(nullptr);
    m_statusTimer.Cancel();
    // Clears what ResetVar leaves in place, such as the conference ids and the known users.
    ForgetSession();
    ResetVar();
    return RV_OK;
}

void CRtmpPlayer::ForgetSession()
{
    ClearVideoFrames();
    m_strMainConfID.clear();
    m_strSubConfID.clear();
    m_strMainConfName.clear();
    m_strSubConfName.clear();
    m_nDoubleTeacherStatus = 0;
    m_strGroupID.clear();
    m_strGroupName.clear();
    m_bIsSpeaker = FALSE;
    m_LastAudio = FALSE;
    m_bIsPublishAudio = FALSE;
    m_bIsPublishVideo = FALSE;
    // A fresh cache makes the next session ask the server for its users again.
    m_userInfos = CLiveUserCache();
    m_dwRollCallSender = 0;
}

// Can be called repeatedly; the null pointer it leaves is what KeepAlive and OnJoinResult test
// for.
void CRtmpPlayer::StopSession()
{
    if (!m_rtmp_client)
        return;
    m_rtmp_client->Stop();
    m_rtmp_client = nullptr;
}

