// The play-out buffer: received media gets a time on the player's own
// clock, waits in arrival order and leaves at the pace of the play clock,
// faster while more than three seconds are buffered.
#include "base/log_wrapper.h"
#include "live/cdn/rtmp_cdn_player.h"

namespace {

// Marks a clock or base that has no value yet, so it cannot also be used as a real time.
constexpr DWORD kUnset = 0xFFFFFFFF;
// Largest time-stamp steps taken from the stream.
constexpr DWORD kMaxAudioStepMs = 150;
constexpr DWORD kMaxVideoStepMs = 400;
// Buffering is reported after this long without a hand-over.
constexpr DWORD kStarveMs = 1000;
// Audio blocks the application may hold before release pauses.
constexpr DWORD kMaxAudioQueue = 5;
// The gap between start and stop keeps the speed from flapping: fast play begins above 3000 ms,
// goes on while the buffer shrinks, and ends below 1000 ms.
constexpr DWORD kSpeedStartMs = 3000;
constexpr DWORD kSpeedStopMs = 1000;
constexpr DWORD kSpeedReviewMs = 2000;
constexpr double kMaxSpeed = 4.0;
constexpr double kMinSpeed = 1.25;
// What the buffer holds at most while the sink takes nothing: the newest
// ten seconds, and no more units than ten seconds of media carry.
constexpr DWORD kMaxBufferedMs = 10000;
constexpr size_t kMaxBufferedUnits = 1000;

// Lets a unit without a package be copied as one without a package.
CDataPackage* Duplicate(const CDataPackage* data)
{
    return data ? data->DuplicatePackage() : nullptr;
}

}  // namespace

// The buffer keeps its own duplicate, because data belongs to the caller and the unit may wait for
// seconds.
CRtmpCDNPlayer::CBufferData::CBufferData(DWORD dwTime, const CDataPackage& data, BOOL bAudio)
    : m_dwTime(dwTime), m_pPackage(data.DuplicatePackage()), m_bAudio(bAudio ? 1 : 0)
{
}

CRtmpCDNPlayer::CBufferData::CBufferData(const CBufferData& other)
    : m_dwTime(other.m_dwTime), m_pPackage(Duplicate(other.m_pPackage.get())), m_bAudio(other.m_bAudio)
{
}

CRtmpCDNPlayer::CBufferData& CRtmpCDNPlayer::CBufferData::operator=(const CBufferData& other)
{
    // Without this test a self-assignment would release the package below and then try to
    // duplicate it.
    if (this == &other)
        return *this;
    m_pPackage.reset();
    m_pPackage.reset(Duplicate(other.m_pPackage.get()));
    m_dwTime = other.m_dwTime;
    m_bAudio = other.m_bAudio;
    return *this;
}

// Turns a step into a time on the player's clock and queues the unit. dwTimeStamp is the distance
// from the previous unit of the same kind, not an absolute time; OnFlvTag passes its delta here.
void CRtmpCDNPlayer::OnRecvAVData(CDataPackage& data, BOOL bAudio, DWORD dwTimeStamp)
{
    DWORD& own = bAudio ? m_dwLastRecvAudioTime : m_dwLastRecvVideoTime;
    const DWORD other = bAudio ? m_dwLastRecvVideoTime : m_dwLastRecvAudioTime;
    if (own == kUnset) {
        // The first unit of a kind joins the other kind's clock if that is running, otherwise it
        // starts at the current tick. Its own step is ignored: with video at 5000, the first audio
        // also gets 5000.
        own = other != kUnset ? other : GetMyTick();
    } else {
        DWORD step = dwTimeStamp;
        const DWORD maxStep = bAudio ? kMaxAudioStepMs : kMaxVideoStepMs;
        if (step > maxStep) {
            if (bAudio)
                RV_LOG_WARN_THIS("wrong audio timestamp,dwTimeStamp=" << step << ",rest to 150 ms.");
            else
                RV_LOG_WARN_THIS("wrong video timestamp,dwTimeStamp=" << step);
            step = maxStep;
        }
        own += step;
        // Neither kind may fall behind the other. With video at 10400, audio going from 10000 to
        // 10023 is lifted to 10400. Times in the list therefore do not decrease while the 32-bit
        // clock does not wrap, which GetBufferInfo relies on when it takes front and back as the
        // range.
        if (other != kUnset && own < other) {
            if (bAudio)
                RV_LOG_WARN_THIS("wrong audio timestamp,m_dwLastRecvAudioTime=" << own
                                                                               << ",m_dwLastRecvVideoTime=" << other);
            else
                RV_LOG_WARN_THIS("wrong video timestamp,m_dwLastRecvVideoTime=" << own
                                                                               << ",m_dwLastRecvAudioTime=" << other);
            own = other;
        }
    }
    const DWORD time = own;
    ++(bAudio ? m_dwRecvAudioNum : m_dwRecvVideoNum);
    m_bReconnectWindowOpen = 0;
    if (m_bIsSpeaker) {
        // The local user speaks: the stream's audio is muted and its video
        // shown without delay.
        if (!bAudio)
            HandleAVData_i(data, FALSE, time);
        return;
    }
    m_lstBuffer.emplace_back(time, data, bAudio);
    size_t dropped = 0;
    // A front at 2000 and a back at 12001 are 10001 ms apart, so the front goes. The loop cannot
    // empty the list, as a single unit has a span of 0.
    while (m_lstBuffer.size() > kMaxBufferedUnits ||
           m_lstBuffer.back().m_dwTime - m_lstBuffer.front().m_dwTime > kMaxBufferedMs) {
        m_lstBuffer.pop_front();
        ++dropped;
    }
    if (dropped && !m_bBufferFull)
        RV_LOG_WARN_THIS("play-out buffer full, dropping the oldest media, units=" << m_lstBuffer.size());
    // Limits the warning to one per run of drops; the first arrival that drops nothing arms it
    // again.
    m_bBufferFull = dropped ? 1 : 0;
}

// Measures the buffer in one scan. info is written only on success, so a caller must not read it
// after a failure, which includes an empty buffer.
int CRtmpCDNPlayer::GetBufferInfo(CBufferInfo& info) const
{
    if (m_lstBuffer.empty())
        return RV_ERROR_FAILURE;
    CBufferInfo measured;
    measured.m_dwCount = static_cast<DWORD>(m_lstBuffer.size());
    measured.m_dwFirstTime = m_lstBuffer.front().m_dwTime;
    measured.m_dwLastTime = m_lstBuffer.back().m_dwTime;
    for (const CBufferData& unit : m_lstBuffer) {
        DWORD& count = unit.m_bAudio ? measured.m_dwAudioCount : measured.m_dwVideoCount;
        DWORD& first = unit.m_bAudio ? measured.m_dwAudioFirstTime : measured.m_dwVideoFirstTime;
        DWORD& last = unit.m_bAudio ? measured.m_dwAudioLastTime : measured.m_dwVideoLastTime;
        ++count;
        if (first == kUnset)
            first = unit.m_dwTime;
        last = unit.m_dwTime;
    }
    // These checks require that counts and times agree: a kind with units has both times, a kind
    // without has neither, the two counts add up, and the range is not reversed.
    const bool b1 = measured.m_dwAudioCount && (measured.m_dwAudioFirstTime == kUnset ||
                                                 measured.m_dwAudioLastTime == kUnset);
    const bool b2 = !measured.m_dwAudioCount && (measured.m_dwAudioFirstTime != kUnset ||
                                                  measured.m_dwAudioLastTime != kUnset);
    const bool b3 = measured.m_dwVideoCount && (measured.m_dwVideoFirstTime == kUnset ||
                                                 measured.m_dwVideoLastTime == kUnset);
    const bool b4 = !measured.m_dwVideoCount && (measured.m_dwVideoFirstTime != kUnset ||
                                                  measured.m_dwVideoLastTime != kUnset);
    const bool b5 = measured.m_dwCount != measured.m_dwAudioCount + measured.m_dwVideoCount;
    const bool b6 = measured.m_dwFirstTime == kUnset || measured.m_dwLastTime == kUnset ||
                    measured.m_dwLastTime < measured.m_dwFirstTime;
    if (b1 || b2 || b3 || b4 || b5 || b6) {
        RV_LOG_WARN_THIS("error info :,b1=" << b1 << ",b2=" << b2 << ",b3=" << b3 << ",b4=" << b4 << ",b5=" << b5
                                           << ",b6=" << b6 << "]");
        return RV_ERROR_FAILURE;
    }
    info = measured;
    return RV_OK;
}

// The flag is set before the sink is told, so a callback that reaches back sees the new state.
void CRtmpCDNPlayer::SetBuffering(BOOL bBuffering)
{
    m_bBufferingNotified = bBuffering ? 1 : 0;
    if (m_pSink)
        m_pSink->OnBuffer(bBuffering);
}

// One pass of the play clock: settle the buffering state, hold back while the application has
// enough audio, choose the speed, then release the units that are due.
void CRtmpCDNPlayer::HandleAVData()
{
    if (m_lstBuffer.empty()) {
        // Forgetting the base keeps idle time from counting as play time. Otherwise, after a gap
        // of five seconds, five seconds of new media would count as due at once.
        m_dwPlayBaseTime = kUnset;
        m_dwPlayBaseTick = kUnset;
        if (!m_bIsSpeaker && !m_bBufferingNotified && GetMyTick() > m_dwLastCallbackTick + kStarveMs)
            SetBuffering(TRUE);
        return;
    }
    if (!m_bIsSpeaker && m_bBufferingNotified)
        SetBuffering(FALSE);

    // Without a sink the length becomes kUnset, which exceeds the limit, so nothing is released
    // and OnRecvAVData trims the waiting media.
    const DWORD queued = m_pSink ? static_cast<DWORD>(m_pSink->OnGetAudioQueueLen()) : kUnset;
    if (queued > kMaxAudioQueue) {
        m_dwPlayBaseTime = kUnset;
        m_dwPlayBaseTick = kUnset;
        return;
    }
    CBufferInfo info;
    if (GetBufferInfo(info) != RV_OK) {
        RV_LOG_ERROR_THIS("error todo fix");
        return;
    }

    // Read once, so that the release loop works towards a fixed moment however long the callbacks
    // take.
    const DWORD now = GetMyTick();
    const DWORD buffered = info.m_dwLastTime - info.m_dwFirstTime;
    // Half the buffered seconds: 6000 ms gives 3.0. The clamp turns 10000 ms (5.0) into 4.0 and
    // 2000 ms (1.0) into 1.25.
    const float candidate = static_cast<float>(buffered / 1000.0 / 2);
    auto clamped = [candidate] {
        double speed = candidate;
        if (speed > kMaxSpeed)
            speed = kMaxSpeed;
        if (speed < kMinSpeed)
            speed = kMinSpeed;
        return static_cast<float>(speed);
    };
    if (!m_bSpeedPlay) {
        if (buffered > kSpeedStartMs) {
            const float old = m_ftSpeedValue;
            m_ftSpeedValue = clamped();
            m_bSpeedPlay = 1;
            m_dwLastSpeedTick = now;
            RV_LOG_INFO_THIS("Start speed play. LastSpeed=" << old << ", NowSpeed=" << m_ftSpeedValue
                                                            << ", BufTime=" << buffered);
        }
    } else if (buffered < kSpeedStopMs) {
        RV_LOG_INFO_THIS("Stop speed play. m_ftSpeedValue=" << m_ftSpeedValue);
        m_ftSpeedValue = 1.0f;
        m_bSpeedPlay = 0;
    } else if (now - m_dwLastSpeedTick >= kSpeedReviewMs) {
        const float old = m_ftSpeedValue;
        m_ftSpeedValue = clamped();
        m_dwLastSpeedTick = now;
        RV_LOG_INFO_THIS("Change speed rate. LastSpeed=" << old << ", NowSpeed=" << m_ftSpeedValue
                                                         << ", BufTime=" << buffered);
    }

    // The status is tested again for each unit because a callback may end play during the loop.
    while (!m_lstBuffer.empty() && m_playstatus_rtmp == kRtmpPlaying) {
        CBufferData& unit = m_lstBuffer.front();
        // Copied because unit refers to a list node that pop_front destroys before ts is used for
        // the last time.
        const DWORD ts = unit.m_dwTime;
        if (m_dwPlayBaseTime == kUnset || ts < m_dwPlayBaseTime)
            m_dwPlayBaseTime = ts;
        if (m_dwPlayBaseTick == kUnset || now < m_dwPlayBaseTick)
            m_dwPlayBaseTick = now;
        // Compares media time with clock time since the base. With the base at 5000, a unit at
        // 5400 waits 400 ms at speed 1.0 and 200 ms at a steady 2.0. The unit that sets a fresh
        // base has a distance of 0 and leaves at once.
        if (static_cast<float>(ts - m_dwPlayBaseTime) >
            static_cast<float>(now - m_dwPlayBaseTick) * m_ftSpeedValue)
            break;
        // The unit leaves the list before it is handed on: the sink may
        // reach back into the player.
        CBufferData released(std::move(unit));
        m_lstBuffer.pop_front();
        if (released.m_pPackage && released.m_pPackage->GetPackageLength() != 0)
            HandleAVData_i(*released.m_pPackage, released.m_bAudio, ts);
    }
}
