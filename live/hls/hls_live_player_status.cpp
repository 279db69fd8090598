// The status machine on the status timer (connect time-out, join failure,
// reconnection, the announced end), the other timers' requests, the loss of
// the command channel, and leaving.
#include "live/hls/hls_live_player.h"

#include <cstdio>

#include "base/log_wrapper.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "live/live_player_wrapper.h"

namespace {

// Runs the HLS player from its timers. A tick of the status timer reads m_playstatus and reports a
// failed join, tears the player down or starts a reconnect; the other timers send the playlist,
// segment and page requests. A lost command channel is not handled in its own callback:
// OnChannelClose sets the status and arms the status timer, and the next tick does the work. Leave
// is where the ending paths meet, and the destructor runs it too, so it has to work on a player
// that has already left.
const CTimeValueWrapper kAtOnce(0L);
const CTimeValueWrapper kReconnectPause(1L);
constexpr DWORD kMinReconnectGapMs = 1000;
// Tries of each playlist, segment and page request.
constexpr DWORD kTries = 10;

// The pointer is taken by reference and nulled at the end, so a repeated Leave finds no thread and
// returns at once.
void StopTaskThread(CThreadWrapper*& thread)
{
    if (!thread)
        return;
    thread->Stop(nullptr);
    thread->Join(static_cast<DWORD>(-1));
    thread->Destory(0);
    thread = nullptr;
}

// A request whose late completion must not reach the player any more.
void DropRequest(CSmartPointer<IHttpRequest>& request)
{
    if (!request)
        return;
    // Another holder may keep the request alive after our reference goes, so the sink has to be
    // cleared while we can still reach it.
    request->SetSink(nullptr);
    request = nullptr;
}

}  // namespace

void CHlsLivePlayer::OnTimer(CTimerWrapper* timer)
{
    // Tested before the timers are told apart: after an announced end the listed segments are
    // still worked off, and whichever timer ticks first with the list empty ends the session.
    if (m_bLeaveNormal && m_ts_dowonload_list.empty()) {
        // The sink is told before Leave, which sets m_pSink to null.
        if (m_pSink)
            m_pSink->OnLeave(RET_NORMAL_END);
        // Leave only turns kPlaying into kLeaving, so the status is set here for an end that
        // arrives in another state.
        m_playstatus = kLeaving;
        Leave(0);
        return;
    }
    if (timer == &m_statusTimer) {
        RunStatusMachine();
    } else if (timer == &m_m3u8Timer) {
        if (!m_m3u8Request)
            m_m3u8Request = CreateHttpRequest();
        // The longest text is 11 + 10 + 3 + 20 = 44 characters plus the terminator, so 64 bytes
        // hold any session id and tick. The changing tick makes the URLs differ, which keeps an
        // HTTP cache from answering with an old playlist.
        char query[64];
        std::snprintf(query, sizeof(query), "?sessionid=%u&t=%llu", m_dwSessionId,
                      static_cast<unsigned long long>(get_tick_count()));
        const std::string url = m_strUrlPrefix + m_strM3u8 + query;
        m_m3u8Request->Get(url, this, kTries, 0, FALSE);
        RV_LOG_INFO_THIS("start download m3u8 file url=" << url);
        // Publishing is reported with the first playlist request, not with its answer; the flag
        // keeps later ticks from repeating it.
        if (!m_bPublishNotified) {
            m_bPublishNotified = TRUE;
            if (m_pSink)
                m_pSink->OnPublish(TRUE);
        }
    } else if (timer == &m_tsTimer) {
        if (!m_ts_dowonload_list.empty())
            RequestSegment("2, start download ts file filename=");
    } else if (timer == &m_pageTimer) {
        if (!m_pendingPages.empty() && m_pageRequest)
            m_pageRequest->Get(m_pendingPages.front().strUrl, this, kTries, 0, FALSE);
    }
}

void CHlsLivePlayer::RunStatusMachine()
{
    switch (m_playstatus) {
    case kJoining:
    case kConnecting:
    case kJoinResult:
        RV_LOG_WARN_THIS("connect server timeout,now play status=" << m_playstatus);
        if (m_pWrapper)
            m_pWrapper->OnJoin(RET_JOIN_TIMEOUT, SessionIdText());
        Leave(0);
        return;
    case kPlaying:
        return;
    case kLeaving:
        Leave(0);
        return;
    case kJoinFailed:
        RV_LOG_WARN_THIS("status join failed=" << m_nJoinFailCode);
        if (m_pWrapper)
            m_pWrapper->OnJoin(m_nJoinFailCode, SessionIdText());
        m_playstatus = kLeaving;
        Leave(0);
        return;
    case kReconnect:
        Reconnect();
        return;
    default:
        RV_LOG_WARN_THIS("wrong status=" << m_playstatus);
        return;
    }
}

void CHlsLivePlayer::Reconnect()
{
    const DWORD now = get_tick_count();
    // The unsigned difference stays right when the tick count wraps. With the last attempt at
    // 5000, a tick at 6000 still waits (1000 <= 1000) and one at 6001 goes on. While waiting, the
    // status stays kReconnect, so the next tick comes back here.
    if (now - m_dwLastReconnectTick <= kMinReconnectGapMs) {
        ArmStatusTimer(kReconnectPause, 1);
        return;
    }
    m_dwLastReconnectTick = now;
    ++m_nReconnectCount;
    if (m_pWrapper) {
        m_statusTimer.Cancel();
        // Handed over before OnReconnecting, because this object and its m_userStatus are gone
        // afterwards.
        m_pWrapper->SetUserStatus(m_userStatus);
        // The facade deletes this player here.
        m_pWrapper->OnReconnecting();
        return;
    }
    if (m_pSink)
        m_pSink->OnReconnecting();
    ResetVar();
    RV_LOG_WARN_THIS("status reconnect...");
    // Armed before connecting, so an attempt that gets no answer still leads to a tick of the
    // status machine.
    ArmStatusTimer(m_connectTimeout, 1);
    Connect2WsSvr();
}

void CHlsLivePlayer::OnChannelClose(int reason)
{
    RV_LOG_INFO_THIS("Websocket inReason=" << reason << ", m_playstatus=" << m_playstatus
                                           << ", m_bLeaveNormal=" << m_bLeaveNormal);
    if (m_bLeaveNormal) {
        RV_LOG_WARN_THIS("server already send close and leave normal...");
        return;
    }
    // A user who was ejected leaves; the close that follows is no reason
    // to come back.
    if (m_playstatus == kLeaving)
        return;
    // Relies on the order of the status values: above kConnecting the loss leads to a reconnect,
    // up to and including it the join counts as failed.
    if (m_playstatus > kConnecting) {
        m_playstatus = kReconnect;
    } else {
        m_playstatus = kJoinFailed;
        m_nJoinFailCode = RET_JOIN_FAILED;
    }
    // Leave closes and frees the channel, so it must not run inside this callback of the channel;
    // the timer defers it.
    ArmStatusTimer(kAtOnce, 1);
}

int CHlsLivePlayer::Leave(int /*reason*/)
{
    RV_LOG_INFO_THIS("leave");
    m_m3u8Timer.Cancel();
    m_statusTimer.Cancel();
    StopThread();
    m_tsTimer.Cancel();
    m_pageTimer.Cancel();
    if (m_playstatus == kPlaying)
        m_playstatus = kLeaving;
    // Joined before the decoders go: no decode message runs after this.
    StopTaskThread(m_pVideoThread);
    StopTaskThread(m_pAudioThread);
    DestroyDecoders();
    if (m_channel) {
        m_channel->Close();
        m_channel.reset();
    }
    DropRequest(m_shareRequest);
    DropRequest(m_annoRequest);
    DropRequest(m_m3u8Request);
    DropRequest(m_tsRequest);
    DropRequest(m_pageRequest);
    if (m_pWrapper) {
        m_pWrapper->SetUserStatus(m_userStatus);
        m_pWrapper = nullptr;
    }
    m_pSink = nullptr;
    // Clears what m_pictureSink points to, while m_pictureSink itself is kept.
    if (m_pictureSink)
        *m_pictureSink = nullptr;
    m_nReconnectCount = 0;
    ForgetSession();
    ResetVar();
    return 0;
}

void CHlsLivePlayer::ForgetSession()
{
    DropMedia();
    m_dwAudioTs = 0;
    m_pendingPages.clear();
    m_loadedPages.clear();
    m_strCurPageName.clear();
    m_strCurDocId.clear();
    m_dwSessionId = 0;
    m_dwUserId = 0;
    m_bVod = FALSE;
    m_strVideoIsAs = "false";
    m_dwUserNum = 0xFFFFFFFF;
    m_strRollCallSender.clear();
    m_userMap = CLiveUserCache();
    m_bIsSpeaker = false;
    m_bNoAudioBeforeSpeak = false;
}

CHlsLivePlayer::~CHlsLivePlayer()
{
    RV_LOG_INFO_THIS("destory begin...");
    Leave(0);
    RV_LOG_INFO_THIS("destory end...");
}
