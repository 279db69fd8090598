// The HLS reader's playback engine: the timer callback, the start of each
// segment, the delivery of its tags at the recording's pace times the speed
// with the record index's events among them, and the end of play, where the
// events left go before the stop.
#include <algorithm>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "playback/cache/file_data.h"
#include "playback/reader/sound_lead.h"
#include "playback/sources/hls/hls_player.h"

namespace {

// At least this long between two status lines; PrintStatus() runs on each timer callback, far more
// often than a line is wanted.
constexpr DWORD kStatusMs = 3000;

// Whatever is not one of these two types is handled as video by the callers, both for its place on
// the timeline and for the first-unit log.
bool IsAudio(TsTagType type)
{
    return type == TS_TAG_AAC || type == TS_TAG_MPEG_AUDIO;
}

}  // namespace

// One callback serves all the player's timers, told apart by address. Each branch depends on the
// checks above it: first whether a playlist is there, then whether the current segment exists.
void CHlsPlayer::OnTimer(CTimerWrapper* pTimer)
{
    PrintStatus();
    // Without a playlist there is no segment to look up, so every timer ends here; going on would
    // take the failed lookup below for the end of play.
    if (m_ps == PS_NONE) {
        // The first playlist asked for again, a while after a failed try.
        const int rv = pTimer == &m_timerDownload ? DownloadFirstM3u8() : RV_OK;
        if (RV_FAILED(rv)) {
            ReportInitFailure(rv);
        }
        return;
    }
    CM3u8SubInfo info;
    // Past the last segment the queued page files are still fetched: the
    // last events may wait for them.
    if (!GetInfoByIndex(m_dwCurIndex, info, m_bAudioOnly) && pTimer != &m_timerData) {
        EndOfPlay();
        return;
    }
    if (pTimer == &m_timerTimeout) {
        OnTimeoutTimer();
    } else if (pTimer == &m_timerDownload) {
        OnDownloadTimer();
    } else if (pTimer == &m_timerData) {
        OnDataTimer();
    } else if (pTimer == &m_timerOther) {
        OnOtherTimer();
    } else if (pTimer == &m_timerPlay) {
        if (m_ps != PS_PLAY) {
            RV_LOG_WARN_THIS("player timer error status:" << m_ps);
            return;
        }
        // The sink's queue holds delivery back. A skipped tick loses nothing: the tags stay in
        // m_tags and the clock runs on, so the next tick let through hands out all that came due
        // meanwhile. A negative length skips the tick too.
        const int audio = m_pSink ? m_pSink->OnGetAudioQueueLen() : static_cast<int>(kNone);
        if (audio >= 0 && audio < kMaxAudioQueue) {
            HandleTsData();
        } else {
            RV_LOG_INFO_THIS("play timer app audio too much   and wait for a while,audio_len=" << audio);
        }
    }
}

void CHlsPlayer::PrintStatus()
{
    const DWORD now = get_tick_count();
    // The unsigned difference stays right when the tick counter wraps past zero, which a
    // comparison of the two ticks would not.
    if (now - m_dwLastStatusTick < kStatusMs) {
        return;
    }
    std::string bps;
    // Called for the bandwidth text it fills in. The index it returns is dropped, so the segment
    // request keeps its CDN.
    m_cdns.Select(m_dwCurUrlIndex_hls, bps);
    const DWORD audio = m_pSink ? static_cast<DWORD>(m_pSink->OnGetAudioQueueLen()) : kNone;
    RV_LOG_INFO_THIS("Print Status:status=" << m_ps << ", m_dwSeekIndex=" << m_dwSeekIndex << ", m_dwCurIndex="
                                            << m_dwCurIndex << ", m_dwCurDlIndex=" << m_dwCurDlIndex
                                            << ", m_dwEndDlIndex=" << m_dwEndDlIndex
                                            << ", m_bIsDownLoading=" << static_cast<int>(m_bIsDownLoading)
                                            << ", m_nSpeed=" << m_nSpeed << ", m_dwLastTagTime=" << m_dwLastTagTime
                                            << ", m_downloads_size=" << m_downloads.size()
                                            << ", app_audio_len=" << audio << ", UrlIndexList=["
                                            << m_dwCurUrlIndex_hls << "," << m_dwCurUrlIndex_data << ","
                                            << m_dwCurUrlIndex_other << "], UrlBpsList=" << bps);
    m_dwLastStatusTick = now;
}

// Play() calls this when a wait for a segment begins and again when the segment is there, so the
// ticks are counted from that moment.
void CHlsPlayer::RestartPlayTimer()
{
    m_timerPlay.Cancel();
    m_timerPlay.Schedule(this, CTimeValueWrapper(kPlaySeconds), 0);
}

// Reached again and again once m_dwCurIndex is past the last segment, from the timers and from
// Play(). Each call hands out the events that can go; the stop follows in the first call that
// finds nothing left to wait for.
void CHlsPlayer::EndOfPlay()
{
    // Only the first call sets the tick, so the wait for side files is measured from the moment
    // the media ended and not from the latest call.
    if (m_dwEndTick == kNone) {
        m_dwEndTick = get_tick_count();
    }
    std::list<CFlvData> list;
    // DeliverEvents() stands first so that it runs on every call. While it holds an event back the
    // stop waits; kLastPagesWaitMs bounds only the second wait, for a side file still coming with
    // no event held.
    const bool waiting = !DeliverEvents(list, EventsDue::kAll) ||
                         (get_tick_count() - m_dwEndTick < kLastPagesWaitMs && m_pageTries.SideFileComing(m_xmlReader));
    HandOut(list);
    if (waiting || m_bStopSent) {
        return;
    }
    RV_LOG_WARN_THIS("play the end and stop m_dwCurIndex=" << m_dwCurIndex);
    // Set before the sink is called, so that a call leading back here from OnStop() finds the stop
    // already sent.
    m_bStopSent = 1;
    if (m_pSink) {
        m_pSink->OnStop(m_dwLastTagTime);
    }
}

void CHlsPlayer::HandOut(const std::list<CFlvData>& list)
{
    // An empty package is what Play() sends to say that playback waits for a segment, so an empty
    // list must not reach the sink from here. A real delivery ends that wait and lets the next one
    // be announced.
    if (list.empty()) {
        return;
    }
    m_bWaitNotified = 0;
    if (m_pSink) {
        m_pSink->OnPackage(list);
    }
}

// Opens segment m_dwCurIndex: fills m_tags and sets the times its tags are measured from. RV_OK is
// also returned while the segment is still awaited, so HandleTsData() looks at m_tags and not at
// the result.
int CHlsPlayer::Play()
{
    CM3u8SubInfo info;
    if (!GetInfoByIndex(m_dwCurIndex, info, m_bAudioOnly)) {
        EndOfPlay();
        return RV_ERROR_FAILURE;
    }
    const bool cached = IsSegmentHere(info.m_strFileName);
    RV_LOG_INFO_THIS("bIsDownload_cur: " << cached << " m_dwCurDlIndex: " << m_dwCurDlIndex << " m_dwCurIndex: "
                                         << m_dwCurIndex << " m_waiting_play" << static_cast<int>(m_waiting_play));
    if (!cached) {
        // The download is busy elsewhere, so its window is moved to begin at the segment play
        // needs. With play at 12 and the download at 20, the request for 20 is released and 12 is
        // asked for at once. With equal indexes the fetch is already on this segment and is left
        // alone.
        if (m_dwCurDlIndex != m_dwCurIndex) {
            RV_LOG_INFO_THIS("(1) force download m_dwCurIndex=" << m_dwCurIndex << ", m_dwCurDlIndex="
                                                                << m_dwCurDlIndex << ", m_dwEndDlIndex="
                                                                << m_dwEndDlIndex << ", m_bIsDownLoading="
                                                                << static_cast<int>(m_bIsDownLoading));
            m_dwCurDlIndex = m_dwCurIndex;
            m_dwEndDlIndex = m_dwCurDlIndex + kDownloadWindow;
            if (m_bIsDownLoading) {
                ReleaseRequest(m_pRequestHls);
            }
            m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
            RestartPlayTimer();
            m_waiting_play = 1;
        }
        // Play() comes by on every tick of the wait; the flag keeps it to one empty package per
        // wait.
        if (!m_bWaitNotified) {
            m_bWaitNotified = 1;
            if (m_pSink) {
                m_pSink->OnPackage(std::list<CFlvData>());
            }
        }
        return RV_OK;
    }
    RV_LOG_INFO_THIS("branch 3 , m_waiting_play" << static_cast<int>(m_waiting_play));
    if (m_waiting_play) {
        RestartPlayTimer();
        m_waiting_play = 0;
    }
    // The first segment is here now, in the cache or in memory. Left set, the flag would keep
    // HandleTsData() from moving on to the next segment.
    if (m_dwCurIndex == 0 && m_bPlayInDownload) {
        m_bPlayInDownload = 0;
    }
    m_tags.clear();
    // A segment that cannot be read is passed over: the index moves on and any tags read so far
    // are dropped, so the next call opens the following segment instead of failing on this one
    // again.
    if (RV_FAILED(ReadSegment(info))) {
        RV_LOG_ERROR_THIS("GetAllTags error and play next ts file m_dwCurIndex:" << m_dwCurIndex
                                                                                << ", filename=" << info.m_strFileName);
        ++m_dwCurIndex;
        m_tags.clear();
        return RV_ERROR_FAILURE;
    }
    if (m_tags.empty()) {
        ++m_dwCurIndex;
        RV_LOG_ERROR_THIS("m_tags.empty() get next ts m_dwCurIndex:" << m_dwCurIndex);
    }
    RV_LOG_INFO_THIS("start play ts m_dwCurIndex=" << m_dwCurIndex << ", strTsFile=" << info.m_strFileName
                                                   << ", m_dwCurDlIndex=" << m_dwCurDlIndex
                                                   << ", m_dwEndDlIndex=" << m_dwEndDlIndex
                                                   << ", m_bIsDownLoading=" << static_cast<int>(m_bIsDownLoading)
                                                   << ", m_tags.size=" << m_tags.size());
    // A running download keeps its index and only the window's end moves. With none running,
    // fetching goes on right behind the segment being played.
    if (!m_bIsDownLoading) {
        m_dwCurDlIndex = m_dwCurIndex + 1;
        m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
    }
    m_dwEndDlIndex = m_dwCurDlIndex + kDownloadWindow;
    // The playlist places the segment's first tag.
    m_dwStartTagTime = kNone;
    m_dwStartTsTime = info.m_dwStartTimeStamp;
    // The clock runs on across segments, through a stretch without media
    // too; one that ran past where this segment begins while it was
    // awaited stands there.
    const DWORD position = ClockPosition(get_tick_count());
    // With the segment beginning at 60000 and the clock at 65000, the clock is set back to 60000
    // and starts again with the first tag; otherwise five seconds of tags would be due at once.
    // With the clock at 59000 it simply runs on.
    if (position != kNone && position > m_dwStartTsTime) {
        m_dwStartAdjustTime = m_dwStartTsTime;
        m_dwStartTime = kNone;
    }
    RestartTimeline();
    return RV_OK;
}

// Compares recording time with elapsed time scaled by the speed. With the clock started at tick
// 1000 for position 60000, now 3000, a lead of 500 and speed 1.5, times up to 60000 + 2500 * 1.5 =
// 63750 are due. The lead is real time, so it spans more of the recording at a higher speed.
// m_dwStartTime must be set.
bool CHlsPlayer::IsDue(DWORD dwTime, DWORD dwNow, DWORD dwLeadMs) const
{
    // Tested first because the unsigned subtraction below would wrap, and a time before the start
    // would look far in the future.
    if (dwTime < m_dwStartAdjustTime) {
        return true;
    }
    const float ahead = static_cast<float>(dwTime - m_dwStartAdjustTime);
    const float played = static_cast<float>(dwNow - m_dwStartTime + dwLeadMs) * m_nSpeed;
    return ahead <= played;
}

// A tag that is not yet due stays at the front of m_tags and is placed again on the next tick, so
// the timeline sees the same tag more than once.
DWORD CHlsPlayer::PlacedTime(const CTsTag& tag)
{
    return m_timeline.Place(!IsAudio(tag.GetType()), AdjustedTime(tag));
}

void CHlsPlayer::RestartTimeline()
{
    m_timeline.Restart();
    // The length is that of the playlist now in use, which differs between audio-only and full
    // play, so it is read anew at each restart.
    m_timeline.SetLength(GetTotalTimeByHls(m_bAudioOnly));
}

// The position in the recording without any lead: started at tick 1000 for position 60000, at tick
// 3000 and speed 2 it gives 64000. It gives kNone while the clock is held or was never started,
// and callers must test for that.
DWORD CHlsPlayer::ClockPosition(DWORD dwNow) const
{
    if (m_dwStartTime == kNone || m_dwStartAdjustTime == kNone) {
        return kNone;
    }
    return m_dwStartAdjustTime + static_cast<DWORD>(static_cast<float>(dwNow - m_dwStartTime) * m_nSpeed);
}

// Called only when the next tag is not yet due, that is, when everything up to the lead has been
// handed out. With m_tags run empty, such a claim could not be made.
void CHlsPlayer::ReportReached(DWORD dwNow)
{
    const DWORD position = ClockPosition(dwNow);
    if (m_pSink && position != kNone) {
        m_pSink->OnReached(LeadAhead(position, m_nSpeed));
    }
}

// Folds the time played so far into the start position and stops the clock. HandleTsData() starts
// it again from there with the next tag that has a time stamp. A clock already held keeps its
// position.
void CHlsPlayer::HoldClock()
{
    const DWORD position = ClockPosition(get_tick_count());
    if (position != kNone) {
        m_dwStartAdjustTime = position;
    }
    m_dwStartTime = kNone;
}

void CHlsPlayer::LogFirstUnit(const CTsTag& tag, DWORD dwAdjusted)
{
    const bool audio = IsAudio(tag.GetType());
    // References, so that clearing them below changes the member for the kind of tag at hand. The
    // first-frame flags are set again for each segment; the open ticks are logged once and then
    // cleared.
    BYTE& first = audio ? m_bFirstAudioFrame : m_bFirstVideoFrame;
    DWORD& openTick = audio ? m_dwOpenAudioTick : m_dwOpenVideoTick;
    if (first) {
        RV_LOG_INFO_THIS((audio ? "play first audio frame,TagTimeStamp=" : "play first video frame,TagTimeStamp=")
                         << tag.GetTimeStamp() / 90 << ", AdjustTime=" << dwAdjusted
                         << ", TagType=" << static_cast<int>(tag.GetType()));
        first = 0;
    }
    if (openTick != kNone) {
        RV_LOG_INFO_THIS((audio ? "Seconds to open audio time=" : "Seconds to open video time=")
                         << get_tick_count() - openTick);
        openTick = kNone;
    }
}

// One round of delivery: opens a segment if no tags are left, moves the due tags into a list with
// the events among them, hands the list out once, and steps to the next segment when the tags run
// out.
void CHlsPlayer::HandleTsData()
{
    if (m_dwStartSeekTime != kNone) {
        return;
    }
    if (m_tags.empty()) {
        // While a seek is pending SeekAV() supplies the tags in place of Play(). The results are
        // not looked at: tags present afterwards are what counts.
        if (m_dwSeekTimeStamp == 0) {
            RV_LOG_INFO_THIS("tag empty");
            Play();
        } else {
            SeekAV(nullptr);
        }
        if (m_tags.empty()) {
            return;
        }
        RV_LOG_INFO_THIS("start play ts m_dwCurIndex:" << m_dwCurIndex << ", m_dwStartTsTime=" << m_dwStartTsTime
                                                       << ", tag size=" << m_tags.size());
        m_bFirstVideoFrame = 1;
        m_bFirstAudioFrame = 1;
    }
    const DWORD now = get_tick_count();
    std::list<CFlvData> list;
    bool ahead = false;
    while (!m_tags.empty()) {
        const CSmartPointer<CTsTag> tag = m_tags.front();
        // A tag without a time can neither be placed nor start the clock, so it is dropped before
        // either happens.
        if (tag->GetTimeStamp() == CTsTag::kNoTimeStamp) {
            RV_LOG_WARN_THIS("error ts tag tagType=" << static_cast<int>(tag->GetType())
                                                     << ", dwCurTagTime=" << m_dwLastTagTime
                                                     << ", tag->GetTimeStamp()=" << tag->GetTimeStamp());
            m_tags.pop_front();
            continue;
        }
        if (m_dwStartTagTime == kNone) {
            // MPEG-TS time stamps count at 90 kHz, so 90 of them make a millisecond: 450000
            // becomes 5000.
            m_dwStartTagTime = static_cast<DWORD>(tag->GetTimeStamp() / 90);
        }
        // The clock starts with the first tag at hand and not when the segment was asked for, so
        // time spent waiting after a hold does not count as played.
        if (m_dwStartTime == kNone) {
            m_dwStartTime = now;
        }
        const DWORD adjusted = PlacedTime(*tag.Get());
        if (m_dwStartAdjustTime == kNone) {
            m_dwStartAdjustTime = adjusted;
        }
        // Stops at the first tag not yet due, leaving it and all behind it in m_tags, which keeps
        // their order.
        if (!IsDue(adjusted, now, kSoundLeadMs)) {
            ahead = true;
            break;
        }
        // A tag placed before the clock's start position goes out at once but counts as that
        // position. DeliverEvents() measures events against this time, and OnStop() reports it.
        m_dwLastTagTime = std::max(adjusted, m_dwStartAdjustTime);
        CFlvData unit;
        if (RV_SUCCEEDED(Assign(unit, adjusted, *tag.Get()))) {
            list.push_back(std::move(unit));
            LogFirstUnit(*tag.Get(), adjusted);
        }
        m_tags.pop_front();
        DeliverEvents(list, EventsDue::kPassed);
    }
    // A page whose file came meanwhile, and the events of a stretch
    // without media.
    DeliverEvents(list, EventsDue::kReached);
    HandOut(list);
    if (ahead) {
        ReportReached(now);
    }
    // While the segment is still arriving in parts, an emptied list is not its end, so the index
    // stays.
    if (!m_tags.empty() || m_bPlayInDownload) {
        return;
    }
    RV_LOG_INFO_THIS("end play ts m_dwCurIndex=" << m_dwCurIndex << ", dwStartTime=" << m_dwStartTime
                                                 << ", dwCurTime=" << now << ", dwStartTagTime=" << m_dwStartTagTime
                                                 << ", m_dwStartAdjustTime=" << m_dwStartAdjustTime
                                                 << ", dwLastTagTime=" << m_dwLastTagTime);
    ++m_dwCurIndex;
}

// An event goes once the media have passed its time, right behind the unit
// that passed it, so it keeps its place among them; every event then due
// goes with it. Where the media are further apart than half the sound lead
// (a stretch without media), a clock that far ahead reaches an event before
// they pass it: it goes then, in time for the sound heard.
bool CHlsPlayer::DeliverEvents(std::list<CFlvData>& list, EventsDue due)
{
    const DWORD now = get_tick_count();
    // m_pCurDataItem keeps the one event read from the index but not yet settled. It outlives the
    // call, so a later call resumes with it and no event is skipped or overtaken.
    while (m_pCurDataItem != nullptr ||
           (RV_SUCCEEDED(m_xmlReader.GetNextDataItem(m_pCurDataItem)) && m_pCurDataItem != nullptr)) {
        const DWORD start = m_pCurDataItem->m_dwStart;
        // A held clock reaches nothing, since IsDue() needs a start tick. Were the lead 400 ms, at
        // speed 1 and position 10000, tags would go out up to 10400 but an event on the clock
        // alone only up to 10200, so that media close by still pass it first.
        const bool reached =
            due == EventsDue::kReached && m_dwStartTime != kNone && IsDue(start, now, kSoundLeadMs / 2);
        // An event at exactly the last tag's time still waits: at 5000 it goes behind the first
        // tag later than 5000, unless the clock reaches it or play has ended.
        if (due != EventsDue::kAll && start >= m_dwLastTagTime && !reached) {
            return false;
        }
        // Dropped before DataChange(), so no page file is asked for or waited for on its account.
        if (m_shownAtSeek.Covers(*m_pCurDataItem)) {
            m_pCurDataItem = nullptr;
            continue;
        }
        CFlvData unit;
        const int rv = DataChange(*m_pCurDataItem, unit);
        // Only a page whose file is on its way waits; a broken event never comes.
        if (rv == RV_ERROR_FAILURE && AwaitPageFile(*m_pCurDataItem)) {
            return false;
        }
        if (RV_SUCCEEDED(rv)) {
            list.push_back(std::move(unit));
        }
        m_pCurDataItem = nullptr;
    }
    return true;
}

// Turns an index event into a unit for the sink. RV_ERROR_FAILURE means that a page's file is not
// in the cache yet and the event may be tried again; the other errors are final. The output is
// written only on success.
int CHlsPlayer::DataChange(const CDataTimeStampPair& dt, CFlvData& out)
{
    if (!dt.m_pData) {
        RV_ASSERT_FAILED("dt.m_dataInfo");
        return RV_ERROR_INVALID_STATE;
    }
    CFlvData unit(dt.m_pData, dt.m_dwStart);
    if (dt.m_pData->m_dwType == DATA_PAGE) {
        std::string path;
        // A page that would lie outside the cache folder never comes.
        if (!CachePath(dt.m_strContent, path)) {
            return RV_ERROR_INVALID_ARG;
        }
        AskForSideFilesAgain(&dt);
        if (!IsCached(dt.m_strContent)) {
            // Said once an event, not on every tick it waits.
            if (m_pWaitLogged != &dt) {
                m_pWaitLogged = &dt;
                RV_LOG_WARN_THIS("waiting file=" << dt.m_strContent);
            }
            return RV_ERROR_FAILURE;
        }
        RV_LOG_INFO_THIS("get file=" << dt.m_strContent);
        if (m_bDocByData) {
            std::string bytes;
            if (RV_SUCCEEDED(GetFileData(path, bytes)) && !bytes.empty()) {
                CDataPackage wrapper(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                                     static_cast<DWORD>(bytes.size()));
                unit.m_pPackage = wrapper.DuplicatePackage();
            }
        } else {
            unit.m_pDataInfo->m_strInfo = path;
        }
    }
    out = std::move(unit);
    return RV_OK;
}

int CHlsPlayer::Speed(float nSpeed)
{
    RV_LOG_INFO_THIS("nSpeed=" << nSpeed << ", m_nSpeed=" << m_nSpeed);
    // Zero, negative or NaN would stop the clock for good.
    if (!(nSpeed > 0.0f)) {
        return RV_ERROR_INVALID_ARG;
    }
    // The clock goes on at the new speed from where it stands at the old
    // one: the place heard.
    HoldClock();
    // Must follow HoldClock(), which still reckons with the old speed. After 4000 ms at speed 1
    // from 10000 the clock is held at 14000; with the speed set to 2 beforehand it would jump to
    // 18000.
    m_nSpeed = nSpeed;
    // The lead grows with the speed.
    HandDue();
    return RV_OK;
}

// A segment at a time, as far as the segments at hand go.
void CHlsPlayer::HandDue()
{
    // HandleTsData() moves the index when it finishes a segment, so an unchanged index means that
    // the rest is not due, not here, or past the end. Starting from kNone lets the first round
    // run, and the state is tested each time because a sink call may end play.
    for (DWORD index = kNone; m_ps == PS_PLAY && index != m_dwCurIndex;) {
        index = m_dwCurIndex;
        HandleTsData();
    }
}

// Switches only on a change, so repeating the same request costs nothing and returns RV_OK.
int CHlsPlayer::CloseVideo(BYTE bClose)
{
    RV_LOG_INFO_THIS("bClose=" << static_cast<int>(bClose) << ", m_bNoVideo=" << static_cast<int>(m_bNoVideo));
    int rv = RV_OK;
    if (!m_bNoVideo && bClose) {
        rv = SwitchAudioOnly(TRUE);
    } else if (m_bNoVideo && !bClose) {
        rv = SwitchAudioOnly(FALSE);
    }
    // Records what was asked for, while m_bAudioOnly says what plays. GiveUpPlaylist() sets it
    // back to m_bAudioOnly when the playlist for a waiting switch cannot be had.
    m_bNoVideo = bClose ? 1 : 0;
    return rv;
}
