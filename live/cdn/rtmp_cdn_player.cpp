/*
 * Runs the player's life and its media connection. Join starts the decoder threads, the command
 * channel and an RTMP connect; OnConnect asks for the stream, or turns to HTTP-FLV when the
 * connect failed, and OnPlay starts the play-out tick. One timer, m_timerRtmp, serves in turn as
 * start time-out, reconnect delay and play-out tick, and OnTimer tells them apart by
 * m_playstatus_rtmp, so status and timer have to change together. OnStop leads to reconnects until
 * their window closes, then to a failover. Leave tears the session down and returns its fields to
 * their starting values.
 */
#include "live/cdn/rtmp_cdn_player.h"

#include <sstream>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "base/util_api.h"
#include "live/doc_cache_folder.h"
#include "live/cdn/cdn_player_holder.h"
#include "live/live_player_wrapper.h"
#include "media/codec/uni_audio_decoder.h"
#include "media/codec/uni_video_decoder.h"
#include "media/flv_tag.h"

namespace {

const CTimeValueWrapper kConnectTimeout(3L, 0);
const CTimeValueWrapper kReconnectDelay(1L, 0);
const CTimeValueWrapper kPlayOutPeriod(0L, 40000);
// Leaves the server-side end to the next tick when no media tick runs.
const CTimeValueWrapper kAtOnce(0L, 0);
constexpr DWORD kStatusPeriodMs = 3000;
constexpr DWORD kPassH264 = 255;

struct AudioFormat
{
    DWORD rate;
    DWORD channels;
};

// The type is an index: 0 to 3 are mono, 4 to 7 the same rates in stereo, so 5 gives 32000 with 2
// channels. A value outside the table falls back to 16000 mono.
AudioFormat AudioFormatOf(AudioSampleSizeType type)
{
    static const AudioFormat kFormats[] = {{16000, 1}, {32000, 1}, {44000, 1}, {48000, 1},
                                           {16000, 2}, {32000, 2}, {44000, 2}, {48000, 2}};
    if (type < 0 || type > 7)
        return kFormats[0];
    return kFormats[type];
}

// Clears the caller's pointer at the end, so a second call does nothing and the next Join creates
// a new thread.
void StopThread(CThreadWrapper*& thread)
{
    if (!thread)
        return;
    thread->Stop(nullptr);
    thread->Join(0xFFFFFFFF);
    thread->Destory(0);
    thread = nullptr;
}

}  // namespace

// Takes the current thread's message queue, so the player has to be built on the thread it will
// live on. Nothing connects until Join.
CRtmpCDNPlayer::CRtmpCDNPlayer(LONGLONG llSiteID, LONGLONG llUserID, const std::string& strUserName,
                               const std::string& strAlbAddress, VideoRawType nVideoRawType,
                               AudioSampleSizeType nAudioSampleSize, BOOL bIsMobile, const std::string& strCacheDir,
                               BOOL bDocByData, BOOL bDocBySWF, DWORD dwDeviceType, const std::string& strRtmpUrl)
    : m_llSiteId(llSiteID),
      m_llUserId(llUserID),
      m_strUserName(strUserName),
      m_dwStartTick(get_tick_count()),
      m_strCacheDir(strCacheDir),
      m_pCreatorQueue(CThreadManager::Instance()->GetCurrentThread()->GetMsgQueue())
{
    RV_LOG_INFO_THIS("BUILD TIME=" << __DATE__ << " " << __TIME__ << ",llSiteID=" << llSiteID
                                   << ",llUserID=" << llUserID << ",strUserName=" << strUserName
                                   << ",strAlbAddress=" << strAlbAddress << ",nVideoRawType=" << nVideoRawType
                                   << ",nAudioSampleSize=" << nAudioSampleSize << ",bIsMobile=" << bIsMobile
                                   << ",strCacheDir=" << strCacheDir << ",bDocByData=" << bDocByData
                                   << ",bDocBySWF=" << bDocBySWF << ",dwDeviceType=" << dwDeviceType
                                   << ",strRtmpUrl=" << strRtmpUrl);
    CUtilAPI::URLEncode(reinterpret_cast<const BYTE*>(strUserName.data()),
                        static_cast<unsigned int>(strUserName.size()), m_strUserNameUrl);
    CUtilAPI::XMLSCEncode(strUserName, m_strUserNameXml);
    // Only 0 to 5 are stored as a raw type; 255 sets m_bPassH264 instead, and m_nVideoRawType then
    // stays at -1, as it does for other values out of range.
    if (nVideoRawType == static_cast<VideoRawType>(kPassH264))
        m_bPassH264 = 1;
    else if (nVideoRawType >= 0 && nVideoRawType <= 5)
        m_nVideoRawType = nVideoRawType;
    const AudioFormat format = AudioFormatOf(nAudioSampleSize);
    m_nAudioSampleRate = format.rate;
    m_nAudioChannels = format.channels;
    EmptyDocCacheFolder(m_strCacheDir);

    // Splits at the last slash: host/live/room1 gives the address host/live and the stream name
    // room1. Without a slash both stay empty and Join refuses to start.
    const std::string::size_type slash = strRtmpUrl.rfind('/');
    if (slash != std::string::npos) {
        m_strRtmpAddr = strRtmpUrl.substr(0, slash);
        m_strRtmpMedia = strRtmpUrl.substr(slash + 1);
    }
}

CRtmpCDNPlayer::~CRtmpCDNPlayer()
{
    RV_LOG_INFO_THIS("destory begin...");
    // Done first, so that media messages still queued find no player. It changes nothing once a
    // newer player has taken the holder.
    CFakeProxyCDNPlayer::Instance()->Forget(m_dwGeneration);
    Leave(0);
    RV_LOG_INFO_THIS("destory end...");
}

// Needed before each Join that follows a Leave, because Join fails without a wrapper and Leave
// clears it. The user status is copied here and handed back by Leave or Failover.
void CRtmpCDNPlayer::RegisterWrapper(CLivePlayerWrapper* pWrapperSink, const std::string& strConnectSvr,
                                     const std::string& strTopSvr, BYTE bFailover, UserStatus& userStatus)
{
    m_pWrapperSink = pWrapperSink;
    m_strConnectSvr = strConnectSvr;
    m_strTopSvr = strTopSvr;
    m_bFailover = bFailover;
    m_userStatus = userStatus;
}

void CRtmpCDNPlayer::SetCdnInfo(const std::string& cdn, const std::string& cdn2)
{
    RV_LOG_INFO_THIS("cdn=" << cdn << ", cdn2=" << cdn2);
    m_strCdn = cdn;
    m_strCdn2 = cdn2;
}

// Time since construction. If the system tick has fallen below the start, the start moves to now:
// a start of 5000 and a tick of 200 give 0, where a plain subtraction would wrap to a huge value.
DWORD CRtmpCDNPlayer::GetMyTick()
{
    const DWORD now = get_tick_count();
    if (now < m_dwStartTick)
        m_dwStartTick = now;
    return now - m_dwStartTick;
}

int CRtmpCDNPlayer::Join(IRtmpPlayerSink* pSink, ServiceType serviceType, const std::string& strConfID,
                         const std::string& strConfName, const std::string& strUserAppData, BOOL bUseHttp,
                         RateValue rate, BOOL /*bForceFlv*/)
{
    // The application data may hold a token: never logged in clear.
    RV_LOG_INFO_THIS("Sink=" << pSink << "ServiceType=" << serviceType << ", ConfID=" << strConfID
                             << "ConfName=" << strConfName << ", UserAppData=***, UseHttp=" << bUseHttp
                             << ", RateValue=" << rate << ", m_pWrapperSink=" << m_pWrapperSink
                             << ", m_strRtmpAddr=" << m_strRtmpAddr << ", m_strRtmpMedia=" << m_strRtmpMedia);
    // Refused before anything is changed, so a failed check leaves the state of an earlier join as
    // it was.
    if (!m_pWrapperSink || !pSink || strConfID.empty() || m_strRtmpAddr.empty() || m_strRtmpMedia.empty())
        return RV_ERROR_FAILURE;

    m_pSink = pSink;
    // Each join takes a new generation, so media messages from an earlier join of this same player
    // are dropped too.
    CFakeProxyCDNPlayer::Instance()->Forget(m_dwGeneration);
    m_dwGeneration = CFakeProxyCDNPlayer::Instance()->SetPlayer(this);
    m_strConfId = strConfID;
    m_strUserAppData = strUserAppData;
    m_nServiceType = serviceType;

    // A thread that an earlier Join created is used again; Leave is what ends it.
    if (!m_video_decoder_thread)
        CThreadManager::Instance()->CreateTaskThread(m_video_decoder_thread, FALSE, CThreadManager::TF_JOINABLE, -1);
    if (!m_video_decoder_thread) {
        RV_LOG_ERROR_THIS("CreateTaskThread m_video_decoder_thread error ");
        return RV_ERROR_FAILURE;
    }
    if (!m_audio_decoder_thread)
        CThreadManager::Instance()->CreateTaskThread(m_audio_decoder_thread, FALSE, CThreadManager::TF_JOINABLE, -1);
    if (!m_audio_decoder_thread) {
        RV_LOG_ERROR_THIS("CreateTaskThread m_audio_decoder_thread error ");
        return RV_ERROR_FAILURE;
    }

    m_playstatus_rtmp = kRtmpJoining;
    m_playstatus_ws = kWsJoining;
    // A new request each join: the annotation document is fetched once per join.
    m_pAnnoRequest = CreateHttpRequest();
    // The command channel falls back from WebSocket to polling, and its outcome does not decide
    // the join: the value returned is that of starting the media connect.
    if (Connect2WsSvr() != RV_OK)
        Connect2HttpSvr();
    return Connect2RtmpSvr();
}

void CRtmpCDNPlayer::StopRtmpClient()
{
    if (!m_rtmp_client)
        return;
    m_rtmp_client->Stop();
    m_rtmp_client = nullptr;
}

// Starts a fresh session, for a first join and for a reconnect alike. The time-out is set only
// when the connect got under way; otherwise the timer stays cancelled and the caller has to act on
// the result.
int CRtmpCDNPlayer::Connect2RtmpSvr()
{
    m_playstatus_rtmp = kRtmpConnecting;
    m_timerRtmp.Cancel();
    StopRtmpClient();
    m_rtmp_client = CreateCliSession();
    if (!m_rtmp_client) {
        RV_LOG_ERROR_THIS("CreateCliSession error ");
        return RV_ERROR_FAILURE;
    }
    const int rv = m_rtmp_client->Connect(m_strRtmpAddr, std::string(), this);
    if (rv == RV_OK)
        m_timerRtmp.Schedule(this, kConnectTimeout, 1);
    return rv;
}

// Rebuilds the RTMP address as an HTTP one: host:1935/live with the stream room1 becomes
// host/live/room1.flv. The port is cut because it belongs to RTMP. The status goes back to
// connecting, so OnTimer covers this attempt with the same time-out.
int CRtmpCDNPlayer::Connect2HttpFlvSvr()
{
    m_playstatus_rtmp = kRtmpConnecting;
    m_timerRtmp.Cancel();
    static const std::string kScheme = "rtmp://";
    if (m_strRtmpAddr.compare(0, kScheme.size(), kScheme) != 0) {
        RV_LOG_WARN_THIS("error rtmp addr,not start with 'rtmp://' RtmpAddr=" << m_strRtmpAddr);
        return RV_ERROR_FAILURE;
    }
    std::string host = m_strRtmpAddr.substr(kScheme.size());
    std::string app;
    const std::string::size_type slash = host.find('/');
    if (slash != std::string::npos) {
        app = host.substr(slash + 1);
        host.erase(slash);
    }
    const std::string::size_type colon = host.find(':');
    if (colon != std::string::npos)
        host.erase(colon);
    const std::string url = "http://" + host + "/" + app + "/" + m_strRtmpMedia + ".flv";
    RV_LOG_INFO_THIS("use http flv live,url=" << url);

    StopRtmpClient();
    // The parser must expect a header again: bytes left from an earlier stream would be joined to
    // the new one.
    m_flvParser.Reset();
    m_pFlvRequest = CreateHttpRequest();
    if (!m_pFlvRequest) {
        RV_LOG_ERROR_THIS("CreateHttpRequest error ");
        return RV_ERROR_FAILURE;
    }
    const int rv = m_pFlvRequest->StreamGet(url, this, 0);
    if (rv == RV_OK)
        m_timerRtmp.Schedule(this, kConnectTimeout, 1);
    return rv;
}

// Sorts a failed start into three cases: session ended, reconnecting, first join. Only the last is
// reported as a join result; a reconnect is tried again after the delay until OnTimer finds the
// window closed.
void CRtmpCDNPlayer::MediaStartFailed(RET_CODE code)
{
    // One report per failure: the start's time-out must not follow it.
    m_timerRtmp.Cancel();
    if (m_playstatus_ws == kWsEnded) {
        // The server ended the session meanwhile: that end is reported, on
        // the next tick, and no failed join that would start a failover.
        m_timerRtmp.Schedule(this, kAtOnce, 1);
        return;
    }
    if (m_bRTMPInReconnect) {
        m_playstatus_rtmp = kRtmpReconnectPending;
        m_timerRtmp.Schedule(this, kReconnectDelay, 1);
        return;
    }
    ReportJoin(code);
}

// Keep this the last step of a path, as its callers do, because a failed join can start a
// failover. After Leave there is no wrapper and nothing is reported.
void CRtmpCDNPlayer::ReportJoin(RET_CODE code)
{
    if (m_pWrapperSink)
        m_pWrapperSink->OnJoin(code, std::to_string(m_dwSessionId));
}

// A failed connect goes straight to HTTP-FLV, during a reconnect too, and counts as a failed media
// start only if that cannot be started either.
void CRtmpCDNPlayer::OnConnect(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", status=" << m_playstatus_rtmp
                                << ", m_bRTMPInReconnect=" << int(m_bRTMPInReconnect));
    m_timerRtmp.Cancel();
    if (nResult != RV_OK) {
        if (Connect2HttpFlvSvr() != RV_OK)
            MediaStartFailed(RET_JOIN_FAILED);
        return;
    }
    if (!m_rtmp_client) {
        RV_LOG_WARN_THIS("m_rtmp_client is NULL...");
        return;
    }
    m_rtmp_client->Play(m_strRtmpMedia);
    m_playstatus_rtmp = kRtmpPlayRequested;
    // A server that never answers the play gets the connect's patience.
    m_timerRtmp.Schedule(this, kConnectTimeout, 1);
}

// A refused play does not turn to HTTP-FLV: during a reconnect it is tried again after the delay,
// and in a first join it is reported as RET_PLAY_FAILED. A successful play is reported as joined
// after a reconnect as well.
void CRtmpCDNPlayer::OnPlay(int nResult)
{
    RV_LOG_INFO_THIS("nResult=" << nResult << ", status=" << m_playstatus_rtmp
                                << ", m_bRTMPInReconnect=" << int(m_bRTMPInReconnect));
    // A repeated answer would otherwise empty the buffer and restart the play-out clock in
    // mid-play.
    if (m_playstatus_rtmp == kRtmpPlaying)
        return;
    m_timerRtmp.Cancel();
    if (nResult != RV_OK) {
        if (m_bRTMPInReconnect) {
            m_playstatus_rtmp = kRtmpReconnectPending;
            m_timerRtmp.Schedule(this, kReconnectDelay, 1);
        } else {
            ReportJoin(RET_PLAY_FAILED);
        }
        return;
    }
    // m_bReconnectWindowOpen is left alone here, since an answered play does not prove that media
    // will come.
    m_bRTMPInReconnect = 0;
    m_playstatus_rtmp = kRtmpPlaying;
    // The last times, the play-out base and the buffered units belong to the previous stream's
    // time stamps. 0xFFFFFFFF marks a value not set yet.
    m_dwLastRecvAudioTime = 0xFFFFFFFF;
    m_dwLastRecvVideoTime = 0xFFFFFFFF;
    m_dwPlayBaseTime = 0xFFFFFFFF;
    m_dwPlayBaseTick = 0xFFFFFFFF;
    m_lstBuffer.clear();
    // The play-out tick takes over the timer that held the start's time-out.
    m_timerRtmp.Schedule(this, kPlayOutPeriod, 0);
    ReportJoin(RET_JOINED);
}

void CRtmpCDNPlayer::OnStop(int nReason)
{
    RV_LOG_INFO_THIS("nReason=" << nReason << ", m_playstatus_rtmp=" << m_playstatus_rtmp
                                << ", m_bRTMPInReconnect=" << int(m_bRTMPInReconnect));
    // Leave sets this status before it stops the client, so a stop reported during the teardown
    // schedules no reconnect.
    if (m_playstatus_rtmp == kRtmpLeft)
        return;
    // An edge that answers the play and drops it before any media is a
    // failed connect: the window of the first stop runs on, and closes.
    if (!m_bReconnectWindowOpen) {
        // Later stops keep the first start: with stops at 10000 and 30000 and a window of 60000,
        // reconnecting still ends at 70000.
        m_bReconnectWindowOpen = 1;
        m_dwReconnectStartTick = GetMyTick();
    }
    m_timerRtmp.Cancel();
    m_bRTMPInReconnect = 1;
    m_playstatus_rtmp = kRtmpReconnectPending;
    m_timerRtmp.Schedule(this, kReconnectDelay, 1);
}

// May be called again: handles are tested and cleared, and the wrapper gets the user status once.
// Both statuses change first, so that a callback during the teardown sees a player that has left.
int CRtmpCDNPlayer::Leave(int nReason)
{
    RV_LOG_INFO_THIS("nReason=" << nReason);
    m_playstatus_rtmp = kRtmpLeft;
    m_playstatus_ws = kWsEnded;
    m_timerRtmp.Cancel();
    m_timerWs.Cancel();
    DropHttpCmds();
    // Both threads end before either decoder goes, so no decode runs on a
    // destroyed decoder.
    StopThread(m_video_decoder_thread);
    StopThread(m_audio_decoder_thread);
    if (m_pAudioDecoder) {
        DestroyUniAudioDecode(m_pAudioDecoder);
        m_pAudioDecoder = nullptr;
    }
    if (m_pVideoDecoder) {
        DestroyUniH264Decode(m_pVideoDecoder);
        m_pVideoDecoder = nullptr;
    }
    StopRtmpClient();
    if (m_pWsTransport) {
        m_pWsTransport->Disconnect(0);
        m_pWsTransport = nullptr;
    }
    m_pPageRequest = nullptr;
    m_pShareRequest = nullptr;
    m_pAnnoRequest = nullptr;
    m_pFlvRequest = nullptr;
    m_flvParser.Reset();
    if (m_pWrapperSink) {
        m_pWrapperSink->SetUserStatus(m_userStatus);
        m_pWrapperSink = nullptr;
    }
    // Has to follow the end of the threads, as it resets m_soundTouch and the tempo fields, which
    // the audio decoder thread uses without a lock.
    ForgetSession();
    return RV_OK;
}

// Addresses, output formats and the m_bNoAudio and m_bNoVideo flags are kept. A new member that
// holds session data has to be reset here, or it carries over into the next join.
void CRtmpCDNPlayer::ForgetSession()
{
    m_dwSessionId = 0;
    m_dwJoinUserId = 0;
    m_nLastTimestamp = -1;
    m_bRTMPInReconnect = 0;
    m_bReconnectWindowOpen = 0;
    m_lstBuffer.clear();
    m_bBufferingNotified = 0;
    m_bSpeedPlay = 0;
    m_ftSpeedValue = 1.0f;
    m_bTempoOn = 0;
    m_ftTempoSpeed = 1.0f;
    m_soundTouch.clear();
    m_dwHaveKey = 0;
    m_dwHaveKeyTime = 0xFFFFFFFF;
    m_lstVideoCache.clear();
    m_bWaitKeyFrame = 0;
    m_strAacCfg.clear();
    m_soundType = FLV_SOUND_SPEEX;
    m_bVod = 0;
    m_strIsAs = "false";
    m_dwUserNum = 0;
    m_lstPageDownload.clear();
    m_lstPageDone.clear();
    m_strCurPageName.clear();
    m_bShareDownloading = 0;
    m_bMuteChat = 0;
    m_dwPublicChatId = 0;
    m_strRollCallType.clear();
    m_strSenderid.clear();
    m_mapUserInfo = CLiveUserCache();
    StartSpeakerAudio(FALSE);
    m_bIsPublishAudio = 0;
    m_bIsPublishVideo = 0;
}

// The user status goes over first, because the player may be deleted during OnReconnecting. The
// caller must have checked m_pWrapperSink and must return at once afterwards.
void CRtmpCDNPlayer::Failover()
{
    m_pWrapperSink->SetUserStatus(m_userStatus);
    m_pWrapperSink->OnReconnecting();
}

// Only records the end and its code. OnLeave and the teardown run later from OnTimer, so the
// command transport is not dropped inside the caller. A timer already set, be it a time-out or a
// reconnect delay, is enough, as OnTimer tests kWsEnded before the media status.
void CRtmpCDNPlayer::EndSession(DWORD dwLeaveCode)
{
    m_playstatus_ws = kWsEnded;
    m_nLeaveCode = dwLeaveCode;
    // The media tick reports the end; after a failed join it no longer runs.
    if (!m_timerRtmp.IsScheduled())
        m_timerRtmp.Schedule(this, kAtOnce, 1);
}

void CRtmpCDNPlayer::OnTimer(CTimerWrapper* pTimer)
{
    const DWORD now = GetMyTick();
    // Whichever timer fires may print this line, spaced by 3000: after one at 5000 the next needs
    // a tick above 8000. The counters then restart at zero, so a line shows what came since the
    // one before.
    if (m_dwLastPrintTick == 0xFFFFFFFF || m_dwLastPrintTick + kStatusPeriodMs < now) {
        m_dwLastPrintTick = now;
        CBufferInfo info;
        std::ostringstream line;
        line << "Print Status:NowTime=" << now << " buflen=" << m_lstBuffer.size();
        if (GetBufferInfo(info) == RV_OK)
            line << " [AVNum=(" << info.m_dwAudioCount << "|" << info.m_dwVideoCount
                 << ") ,BufTime=(" << info.m_dwLastTime - info.m_dwFirstTime << "|" << info.m_dwFirstTime << "|"
                 << info.m_dwLastTime << ")]";
        line << " ,RecvAVNum=(" << m_dwRecvAudioNum << "|" << m_dwRecvVideoNum << ") ,CallAVNum=("
             << m_dwCallAudioNum << "|" << m_dwCallVideoNum << ")";
        if (m_bSpeedPlay)
            line << " ,SpeedValue=" << m_ftSpeedValue;
        line << ", aal=" << (m_pSink ? static_cast<DWORD>(m_pSink->OnGetAudioQueueLen()) : 0xFFFFFFFF);
        RV_LOG_INFO_THIS(line.str());
        m_dwRecvAudioNum = m_dwRecvVideoNum = m_dwCallAudioNum = m_dwCallVideoNum = 0;
    }

    if (pTimer == &m_timerRtmp) {
        // Read once, so that the branch taken and the value logged agree.
        const DWORD status = m_playstatus_rtmp;
        // The server's end outranks any media status. The sink is told first; Leave then cancels
        // the timer, so a later tick does not report the end again.
        if (m_playstatus_ws == kWsEnded) {
            if (m_pSink)
                m_pSink->OnLeave(static_cast<RET_CODE>(m_nLeaveCode));
            Leave(0);
        } else if (status == kRtmpPlaying) {
            HandleAVData();
        } else if (status == kRtmpConnecting || status == kRtmpPlayRequested) {
            RV_LOG_WARN_THIS("rtmp connect timeout(3 second), m_playstatus_rtmp="
                             << status << ",m_bRTMPInReconnect=" << int(m_bRTMPInReconnect));
            // The time-out may belong to the RTMP connect, the play or the HTTP-FLV request, so
            // both handles are dropped. Unlike a connect that answers with an error, a silent one
            // does not lead to HTTP-FLV.
            StopRtmpClient();
            m_pFlvRequest = nullptr;
            MediaStartFailed(RET_JOIN_TIMEOUT);
        } else if (status == kRtmpReconnectPending) {
            const DWORD elapsed = GetMyTick() - m_dwReconnectStartTick;
            RV_LOG_WARN_THIS("rtmp ready reconnect m_playstatus_rtmp="
                             << status << ",m_playstatus_ws=" << m_playstatus_ws << ",m_bRTMPInReconnect="
                             << int(m_bRTMPInReconnect) << ",AlreadyReconnectTime=" << elapsed);
            // Reconnecting needs a joined command channel and an open window: with the default of
            // 60000, an elapsed 59000 tries again and 60000 fails over.
            if (m_playstatus_ws == kWsJoined && elapsed < m_dwReconnectWindowMs) {
                if (m_pSink)
                    m_pSink->OnReconnecting();
                if (Connect2RtmpSvr() != RV_OK)
                    MediaStartFailed(RET_JOIN_FAILED);
            } else if (m_pWrapperSink) {
                Failover();
                return;
            }
        } else {
            RV_LOG_WARN_THIS("unexpected status m_playstatus_rtmp=" << status);
        }
    } else if (pTimer == &m_timerWs) {
        // The channel's status may have changed since the timer was set; only a pending reopen is
        // acted on.
        if (m_playstatus_ws != kWsReopenPending)
            return;
        RV_LOG_WARN_THIS("websocket ready reconnect m_playstatus_ws=" << m_playstatus_ws
                                                                      << ",m_playstatus_rtmp=" << m_playstatus_rtmp);
        // While media plays, only the command channel is reopened. With media down as well, the
        // whole player is given up to a failover.
        if (m_playstatus_rtmp == kRtmpPlaying) {
            // A WebSocket that cannot even be started falls to polling.
            if (Connect2WsSvr() != RV_OK)
                Connect2HttpSvr();
        } else if (m_pWrapperSink) {
            Failover();
            return;
        }
    } else if (pTimer == &m_timerHttpCmd) {
        // The keep-alive poll names no URL of its own; before the channel is joined or after it
        // has ended, the tick sends nothing.
        if (m_playstatus_ws == kWsJoined)
            SendHttpCmd(std::string(), TRUE);
    }
}
