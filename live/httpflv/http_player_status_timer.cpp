// The player's three timers: the join and reconnect status machine, the
// 40-ms play-out step and the start of the next queued download.
#include "live/httpflv/http_player.h"

#include <sstream>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/live_player_wrapper.h"

namespace {

constexpr DWORD kStatusPrintPeriodMs = 3000;
// Play-out waits while the application's audio output holds more.
constexpr DWORD kMaxAudioQueue = 3;
// Segments downloaded and waiting beyond this are skipped.
constexpr size_t kMaxPlayList = 3;
constexpr int kDownloadTries = 10;

// Tests shorten both.
CTimeValueWrapper g_joinTimeout(3L, 0);
DWORD g_reconnectSpacingMs = 1000;

}  // namespace

void CHttpPlayer::SetTimeouts(const CTimeValueWrapper& joinTimeout, DWORD reconnectSpacingMs)
{
    g_joinTimeout = joinTimeout;
    g_reconnectSpacingMs = reconnectSpacingMs;
}

CTimeValueWrapper CHttpPlayer::JoinTimeout()
{
    return g_joinTimeout;
}

void CHttpPlayer::OnTimer(CTimerWrapper* timer)
{
    PrintStatus();
    if (m_bLeaveNormal && !m_pFlvReader && m_flvPlayList.empty() && m_flvDownloadList.empty()) {
        // Everything the server announced before its close has been
        // downloaded and played.
        if (m_pSink)
            m_pSink->OnLeave(RET_NORMAL_END);
        m_playstatus = kLeft;
        Leave(0);
        return;
    }
    if (timer == &m_statusTimer)
        OnStatusTimer();
    else if (timer == &m_playTimer)
        OnPlayTimer();
    else if (timer == &m_nextDownloadTimer)
        OnNextDownloadTimer();
}

void CHttpPlayer::PrintStatus()
{
    const DWORD now = get_tick_count();
    if (now - m_dwLastStatusTick < kStatusPrintPeriodMs)
        return;
    RV_LOG_INFO_THIS("status download=" << m_flvDownloadList.size() << " play=" << m_flvPlayList.size()
                                        << " history=" << m_flvHistoryList.size()
                                        << " pagedownload=" << m_pageDownloadList.size()
                                        << " pagehistory=" << m_pageHistoryList.size()
                                        << " audioqueue=" << static_cast<int>(AudioQueueLength()));
    m_dwLastStatusTick = now;
}

DWORD CHttpPlayer::AudioQueueLength()
{
    // Without a sink the queue counts as full: nothing is played.
    return static_cast<DWORD>(m_pSink ? m_pSink->OnGetAudioQueueLen() : -1);
}

void CHttpPlayer::OnStatusTimer()
{
    const DWORD status = m_playstatus;
    switch (status) {
    case kJoining:
    case kChannelOpening:
    case kChannelAcknowledged:
        RV_LOG_WARN_THIS("connect server timeout,now play status=" << status
                                                                   << ", m_bReconnectPlaying=" << m_bReconnectPlaying.load());
        if (!m_bReconnectPlaying) {
            CLivePlayerWrapper* wrapper = m_pWrapperSink;
            const std::string sessionId = m_strSessionID;
            Leave(0);
            // Last: the facade may delete this player.
            if (wrapper)
                wrapper->OnJoin(RET_JOIN_TIMEOUT, sessionId);
            return;
        }
        m_playstatus = kReconnectPending;
        FireStatusTimer();
        return;
    case kPlaying:
        return;
    case kLeft:
        Leave(0);
        return;
    case kJoinFailed: {
        RV_LOG_WARN_THIS("status join failed=" << m_nJoinResult);
        CLivePlayerWrapper* wrapper = m_pWrapperSink;
        const RET_CODE code = m_nJoinResult;
        const std::string sessionId = m_strSessionID;
        m_playstatus = kLeft;
        Leave(0);
        if (wrapper)
            wrapper->OnJoin(code, sessionId);
        return;
    }
    case kReconnectPending:
        Reconnect();
        return;
    default:
        RV_LOG_WARN_THIS("wrong status=" << status);
    }
}

void CHttpPlayer::Reconnect()
{
    const DWORD now = get_tick_count();
    if (now - m_dwLastReconnectTick <= g_reconnectSpacingMs) {
        m_statusTimer.Cancel();
        m_statusTimer.Schedule(this, CTimeValueWrapper(0L, static_cast<long>(g_reconnectSpacingMs) * 1000), 1);
        return;
    }
    m_dwLastReconnectTick = now;
    DropFlvDownloads();
    if (m_pFlvReader || !m_flvPlayList.empty()) {
        // What was downloaded plays on while the channel comes back.
        m_bReconnectPlaying = true;
        RV_LOG_WARN_THIS("status play in reconnect...");
    } else if (m_pWrapperSink) {
        m_statusTimer.Cancel();
        m_pWrapperSink->SetUserStatus(m_userStatus);
        // Last: the facade leaves and deletes this player.
        m_pWrapperSink->OnReconnecting();
        return;
    } else {
        if (m_pSink)
            m_pSink->OnReconnecting();
        // Alone, the player starts over: what it held goes first.
        ReleaseResources();
        ResetVar();
        m_bReconnectPlaying = false;
        RV_LOG_WARN_THIS("status reconnect...");
    }
    m_statusTimer.Cancel();
    m_statusTimer.Schedule(this, g_joinTimeout, 1);
    Connect2WsSvr();
}

void CHttpPlayer::UnbaseClock()
{
    m_dwStartTime = kNone;
    m_dwStartTagTime = kNone;
}

void CHttpPlayer::OnPlayTimer()
{
    if (!m_bIsSpeaker && AudioQueueLength() > kMaxAudioQueue) {
        UnbaseClock();
        return;
    }
    if (m_flvPlayList.size() > kMaxPlayList) {
        std::ostringstream names;
        size_t dropped = 0;
        while (m_flvPlayList.size() > kMaxPlayList) {
            names << m_flvPlayList.front().m_strName << ",";
            m_flvPlayList.pop_front();
            ++dropped;
        }
        // Video waits for a key frame after the gap.
        m_bGotKeyFrame = 0;
        RV_LOG_WARN_THIS("flv play list is too much and delete,delete num=" << dropped << ",delete list="
                                                                           << names.str()
                                                                           << ",now num=" << m_flvPlayList.size());
    }
    HandleFlv();
    // The last picture before a pause or the end has no next packet to
    // carry it.
    DeliverPicture();
    if (!m_bIsSpeaker && !m_bNoAudio && m_bHasAudio && AudioQueueLength() == 0) {
        // The audio output ran dry: catch up at once.
        UnbaseClock();
        HandleFlv();
    }
}

void CHttpPlayer::OnNextDownloadTimer()
{
    CSmartPointer<IHttpRequest> requests[] = {m_flvRequest, m_pageRequest};
    for (size_t kind = 0; kind < std::size(requests); ++kind) {
        const std::string url = m_strNextDownloadUrl[kind];
        m_strNextDownloadUrl[kind].clear();
        if (url.empty() || !requests[kind].Get())
            continue;
        RV_LOG_INFO_THIS("next download kind=" << kind << " url=" << url);
        requests[kind]->Get(url, this, kDownloadTries, 0, FALSE);
    }
}
