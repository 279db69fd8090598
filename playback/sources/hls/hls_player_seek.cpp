// Seeking in the HLS reader: finding the segment of a time, loading it (for
// video back to the last key frame before the time), handing the picture
// group up to the time to the caller or the sink, and moving the record
// index's event cursor and page to the new time.
#include "base/log_wrapper.h"
#include "playback/sources/hls/hls_player.h"

namespace {

// Both audio kinds count here although Assign refuses MPEG audio: such a tag still must not be
// taken for video by CheckSatisfied, and in DeliverSeekGroup it still marks the end of the group.
bool IsAudio(TsTagType type)
{
    return type == TS_TAG_AAC || type == TS_TAG_MPEG_AUDIO;
}

}  // namespace

// TRUE when the tags hold a key frame at or before the seek time on the
// recording's timeline, or no video at all.
BOOL CheckSatisfied(std::list<CSmartPointer<CTsTag>>& tags, DWORD dwSeekTimeStamp, DWORD dwStartTimeStamp)
{
    // Without tags there is no first tag to measure from, so the caller has to add an earlier
    // segment or give up at segment 0.
    if (tags.empty()) {
        return FALSE;
    }
    // Tag stamps are 90 kHz ticks, and dividing by 90 gives milliseconds. The first tag is the
    // zero point of the recorder's clock for this list.
    const DWORD begin = static_cast<DWORD>(tags.front()->GetTimeStamp() / 90);
    // 0xFFFFFFFF means that no place on the timeline is known, and the tags' own clock is then
    // used unshifted.
    const DWORD base = dwStartTimeStamp == 0xFFFFFFFF ? begin : dwStartTimeStamp;
    bool video = false;
    for (const CSmartPointer<CTsTag>& tag : tags) {
        if (IsAudio(tag->GetType())) {
            continue;
        }
        video = true;
        const DWORD tagTime = static_cast<DWORD>(tag->GetTimeStamp() / 90);
        // With begin 5000, base 20000 and a key frame at 7000, the frame lies at 20000 + 7000 -
        // 5000 = 22000, so a seek to 22500 is satisfied and one to 21000 is not. The front tag
        // must belong to the segment that starts at base, or the sum is off.
        if (tag->GetType() == TS_TAG_NALU_IDR && base + tagTime - begin <= dwSeekTimeStamp) {
            RV_LOG_INFO("find key tag, time: " << tagTime << " startTimestamp" << base
                                               << " beginTagTimestamp: " << begin);
            return TRUE;
        }
    }
    RV_LOG_INFO("has_video: " << video);
    // A list of audio alone has no key frame to look for, so it counts as satisfied and stops the
    // walk back through the segments.
    return video ? FALSE : TRUE;
}

// The stop time of the last listed segment. While the playlist is still growing this is only the
// length known so far, which is why Skip_i looks at it together with the OK flags.
DWORD CHlsPlayer::GetTotalTimeByHls(BOOL bAudioOnly) const
{
    const std::vector<CM3u8SubInfo>& list = bAudioOnly ? m_m3u8audios : m_m3u8s;
    return list.empty() ? 0 : list.back().m_dwStopTimeStamp;
}

// On failure info is left alone and dwIndex equals the size of the list, so neither may be used as
// a segment.
BOOL CHlsPlayer::GetInfoByTimeStamp(DWORD dwTimeStamp, CM3u8SubInfo& info, DWORD& dwIndex, BOOL bAudioOnly) const
{
    const std::vector<CM3u8SubInfo>& list = bAudioOnly ? m_m3u8audios : m_m3u8s;
    for (dwIndex = 0; dwIndex < list.size(); ++dwIndex) {
        // The stop time is exclusive: with segments 0 to 10000 and 10000 to 20000, time 10000
        // belongs to index 1, and 20000 is not found at all.
        if (list[dwIndex].m_dwStartTimeStamp <= dwTimeStamp && dwTimeStamp < list[dwIndex].m_dwStopTimeStamp) {
            info = list[dwIndex];
            return TRUE;
        }
    }
    return FALSE;
}

// With no list given, the picture group goes to the sink's OnPackage instead of back to the
// caller.
int CHlsPlayer::Skip(DWORD dwTimeStamp, DWORD& dwRealSkipTime)
{
    return SkipWhilePlaying(dwTimeStamp, dwRealSkipTime, nullptr, true);
}

int CHlsPlayer::SkipByGetGroupVideo(DWORD dwTimeStamp, DWORD& dwRealSkipTime, std::list<CFlvData>& list)
{
    return SkipWhilePlaying(dwTimeStamp, dwRealSkipTime, &list, true);
}

// The common way in for both kinds of seek. With bEvents false only picture and sound move, while
// the event cursor, the page and m_shownAtSeek stay as they are.
int CHlsPlayer::SkipWhilePlaying(DWORD dwTimeStamp, DWORD& dwRealSkipTime, std::list<CFlvData>* pList,
                                 bool bEvents)
{
    RV_LOG_INFO_THIS("dwTimeStamp=" << dwTimeStamp << ", m_ps=" << m_ps << ", m_bM3u8OK="
                                    << static_cast<int>(m_bM3u8OK) << ", m_bM3u8AudioOnlyOK="
                                    << static_cast<int>(m_bM3u8AudioOnlyOK)
                                    << ", m_bAudioOnly=" << static_cast<int>(m_bAudioOnly));
    // Resuming has to come before the check below, which accepts no state but PS_PLAY. That check
    // also catches a resume that did not bring the state back.
    if (m_ps == PS_PAUSE) {
        RV_LOG_INFO_THIS("in pause, resume it first");
        Pause(FALSE);
    }
    if (m_ps != PS_PLAY) {
        RV_LOG_WARN_THIS("status is error m_ps=" << m_ps);
        return RV_ERROR_FAILURE;
    }
    if (bEvents) {
        m_shownAtSeek.Clear();
    }
    return Skip_i(dwTimeStamp, dwRealSkipTime, pList, bEvents);
}

// Puts the seek off, refuses it or carries it out. RV_OK does not mean that pictures were
// delivered: the segment may still have to be downloaded, and dwRealSkipTime is then just the time
// asked for.
int CHlsPlayer::Skip_i(DWORD dwTimeStamp, DWORD& dwRealSkipTime, std::list<CFlvData>* pList, bool bEvents)
{
    // Must be read before m_dwLastTagTime is overwritten below, as SeekEvents compares the old
    // position with the new one.
    const bool wasInShare = m_xmlReader.IsInAS(m_dwLastTagTime, 0, nullptr);
    const DWORD total = GetTotalTimeByHls(m_bAudioOnly);
    const bool ready = m_bAudioOnly ? m_bM3u8AudioOnlyOK : m_bM3u8OK;
    // An unfinished playlist does not block a seek into the part already listed. With 30000 ms
    // known, a seek to 29999 goes on and one to 30000 is only noted in m_dwStartSeekTime, with the
    // old tags dropped.
    if (!m_bRecordXmlOK || (!ready && total <= dwTimeStamp)) {
        RV_LOG_WARN_THIS("error m3u8 or record file is not downoload ok please wait a little while... now HlsTotalTime="
                         << total << " dwTimeStamp=" << dwTimeStamp << " m_bRecordXmlOK="
                         << static_cast<int>(m_bRecordXmlOK) << " bIsOK=" << ready);
        m_dwStartSeekTime = dwTimeStamp;
        dwRealSkipTime = dwTimeStamp;
        m_tags.clear();
        return RV_OK;
    }
    // A segment being played while it downloads is abandoned: its partial bytes and its request
    // belong to the old position and would otherwise feed the new one.
    if (m_bPlayInDownload) {
        RV_LOG_WARN_THIS("breakdown hls download m_bPlayInDownload=" << static_cast<int>(m_bPlayInDownload)
                                                                     << ", m_bIsDownLoading="
                                                                     << static_cast<int>(m_bIsDownLoading));
        m_strCacheTs.clear();
        ReleaseRequest(m_pRequestHls);
        m_bPlayInDownload = 0;
        m_bIsDownLoading = 0;
    }
    CM3u8SubInfo info;
    DWORD index = 0;
    // Nothing of the clock or the tags has been changed yet, so a refused time leaves them at the
    // old position. The sink hears the known total as the stop time.
    if (!GetInfoByTimeStamp(dwTimeStamp, info, index, m_bAudioOnly)) {
        RV_LOG_WARN_THIS("seek too big,dwTimeStamp=" << dwTimeStamp << ", HlsTotalTime=" << total);
        if (m_pSink) {
            m_pSink->OnStop(total);
        }
        return RV_ERROR_FAILURE;
    }
    // The clock starts again at the time sought: where it lies in a
    // stretch without media, the media after it wait for their time.
    m_dwLastTagTime = dwTimeStamp;
    m_dwEndTick = kNone;
    m_bStopSent = 0;
    m_dwSeekTimeStamp = dwTimeStamp;
    // m_dwSeekIndex stays on the segment that holds the time, while m_seek_process_index walks
    // back from it in LoadSeekTags to find a key frame.
    m_dwSeekIndex = m_seek_process_index = index;
    dwRealSkipTime = dwTimeStamp;
    m_tags.clear();
    m_seekTags.clear();
    m_dwStartTime = kNone;
    m_dwStartAdjustTime = dwTimeStamp;
    m_dwCurIndex = 0;
    // Zero in m_dwSeekTimeStamp also means that no seek is pending, so a seek to the start cannot
    // go through SeekAV. Reading simply begins at segment 0, which needs no search for an earlier
    // key frame.
    if (m_dwSeekTimeStamp == 0) {
        CM3u8SubInfo first;
        if (GetInfoByIndex(0, first, m_bAudioOnly) && !first.m_strFileName.empty() &&
            !IsSegmentHere(first.m_strFileName)) {
            ReleaseRequest(m_pRequestHls);
            // The first segment is not here yet, so it is played as its bytes arrive: the TS
            // reader is opened on the empty memory buffer and marked unfinished. The download
            // range is 0 to 1, this one segment.
            m_bPlayInDownload = 1;
            m_strCacheTs.clear();
            m_tsReader.Init(m_strCacheTs, TRUE, FALSE, 0);
            m_dwCurIndex = m_dwCurDlIndex = 0;
            m_dwEndDlIndex = 1;
            m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
            RV_LOG_INFO_THIS("play in download start...");
        }
    } else {
        SeekAV(pList);
        // The front tag is now the first one left after the group. Its placed time is reported,
        // unless it resumes after a stretch without media, where the clock has to run from the
        // time asked for.
        if (!m_tags.empty()) {
            const DWORD resumed = PlacedTime(*m_tags.front().Get());
            dwRealSkipTime = CTagTimeline::ResumesAfterStretch(resumed, dwTimeStamp) ? dwTimeStamp : resumed;
        }
    }
    if (bEvents) {
        SeekEvents(dwTimeStamp, wasInShare);
    }
    return RV_OK;
}

// Brings the record index to the new time: the page to show there is queued for download, and the
// event cursor is set anew.
void CHlsPlayer::SeekEvents(DWORD dwTimeStamp, bool bWasInShare)
{
    // Every file may be asked for again from the place sought.
    AskForSideFilesAgain(nullptr);
    m_pageTries.Restart();
    std::string page;
    m_xmlReader.GetLastPage(dwTimeStamp, page);
    if (!page.empty()) {
        m_downloads.push_back(page);
        RV_LOG_INFO_THIS("timestamp=" << dwTimeStamp << ",last page=" << page);
    }
    // Cleared first, so that an item of the old position cannot survive when no item is found for
    // the new time.
    m_pCurDataItem = nullptr;
    m_xmlReader.SetDataItemTimeStamp(dwTimeStamp, m_pCurDataItem);
    if (m_pCurDataItem) {
        RV_LOG_INFO_THIS("timestamp=" << dwTimeStamp << ",data timestamp=" << m_pCurDataItem->m_dwStart << ",type="
                                      << (m_pCurDataItem->m_pData ? m_pCurDataItem->m_pData->m_dwType : 0)
                                      << ",url" << m_pCurDataItem->m_strContent);
    }
    // Jumping out of a share skips the event that would have ended it, so a stop is made up here,
    // stamped with the new time. A jump within a share, or from one share into another, sends
    // none.
    if (bWasInShare && !m_xmlReader.IsInAS(dwTimeStamp, 0, nullptr) && m_pSink) {
        CASStartData stop;
        stop.m_dwType = DATA_AS_STOP;
        m_pSink->OnPackage(std::list<CFlvData>{CFlvData(&stop, dwTimeStamp)});
    }
}

// Moves the download window to start at dwIndex and drops the request in progress, which serves
// another segment. The download itself starts from the timer, not inside this call.
void CHlsPlayer::ForceDownload(DWORD dwIndex)
{
    m_dwCurDlIndex = dwIndex;
    m_dwEndDlIndex = m_dwCurDlIndex + kDownloadWindow;
    ReleaseRequest(m_pRequestHls);
    m_bIsDownLoading = 0;
    m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
}

// Returns false while a needed segment is not here. The seek time, m_seek_process_index and the
// tags gathered in m_seekTags are then kept, so a later call goes on from the same segment instead
// of starting over.
bool CHlsPlayer::LoadSeekTags()
{
    CM3u8SubInfo info;
    // Segment 0 has nothing before it, and audio needs no key frame, so one segment is enough
    // here.
    if (m_dwSeekIndex == 0 || m_bAudioOnly) {
        GetInfoByIndex(m_dwSeekIndex, info, m_bAudioOnly);
        if (!IsSegmentHere(info.m_strFileName)) {
            // A download already running for this very segment is left alone, since forcing it
            // again would release its request and lose what has arrived.
            if (!m_bIsDownLoading || m_dwCurDlIndex != m_dwSeekIndex) {
                RV_LOG_INFO_THIS("force download m_dwSeekIndex="
                                 << m_dwSeekIndex << ", m_dwCurIndex=" << m_dwCurIndex << ", m_dwCurDlIndex="
                                 << m_dwCurDlIndex << ", m_dwEndDlIndex=" << m_dwEndDlIndex
                                 << ", m_bIsDownLoading=" << static_cast<int>(m_bIsDownLoading));
                ForceDownload(m_dwSeekIndex);
            }
            return false;
        }
        m_dwCurIndex = m_dwSeekIndex;
        m_tags.clear();
        ReadSegment(info);
        if (!m_tags.empty()) {
            // m_dwStartTagTime and m_dwStartTsTime go together: AdjustedTime places a tag at
            // segment start + tag time - first tag time, so both must come from the same segment.
            m_dwStartTagTime = static_cast<DWORD>(m_tags.front()->GetTimeStamp() / 90);
        } else if (!m_bAudioOnly) {
            ++m_dwSeekIndex;
        }
        // With nothing in progress, downloading goes on with the segment after the one just read.
        if (!m_bIsDownLoading) {
            m_dwCurDlIndex = m_dwCurIndex + 1;
            m_timerDownload.Schedule(this, CTimeValueWrapper(0L), 1);
        }
        m_dwEndDlIndex = m_dwCurDlIndex + kDownloadWindow;
        m_dwStartTsTime = info.m_dwStartTimeStamp;
        return true;
    }
    // Walks back one segment at a time. For a seek to 25000 in a segment from 20000 whose first
    // key frame is at 27000, the segment from 10000 is put in front, and a key frame at 14000
    // there ends the walk.
    for (;;) {
        GetInfoByIndex(m_seek_process_index, info, m_bAudioOnly);
        if (!IsSegmentHere(info.m_strFileName)) {
            if (m_dwCurDlIndex != m_seek_process_index) {
                RV_LOG_INFO_THIS("force download m_dwSeekIndex="
                                 << m_dwSeekIndex << " m_seek_process_index: " << m_seek_process_index
                                 << ", m_dwCurIndex=" << m_dwCurIndex << ", m_dwCurDlIndex=" << m_dwCurDlIndex
                                 << ", m_dwEndDlIndex=" << m_dwEndDlIndex
                                 << ", m_bIsDownLoading=" << static_cast<int>(m_bIsDownLoading));
                ForceDownload(m_seek_process_index);
            }
            return false;
        }
        m_tags.clear();
        ReadSegment(info);
        m_dwStartTsTime = info.m_dwStartTimeStamp;
        // Put at the front, as this segment is earlier than those gathered before. The list stays
        // in order and its first tag matches m_dwStartTsTime, as CheckSatisfied needs.
        m_seekTags.splice(m_seekTags.begin(), m_tags);
        // At segment 0 the walk ends even without a key frame, and what was gathered is used.
        if (!CheckSatisfied(m_seekTags, m_dwSeekTimeStamp, m_dwStartTsTime) && m_seek_process_index != 0) {
            --m_seek_process_index;
            continue;
        }
        m_tags.swap(m_seekTags);
        m_seekTags.clear();
        if (!m_tags.empty()) {
            m_dwStartTagTime = static_cast<DWORD>(m_tags.front()->GetTimeStamp() / 90);
        }
        // The gathered tags reach to the end of the segment sought, not just of the one found
        // last, so reading has to continue from there.
        m_dwCurIndex = m_dwSeekIndex;
        return true;
    }
}

int CHlsPlayer::SeekAV(std::list<CFlvData>* pList)
{
    if (m_dwSeekTimeStamp == 0) {
        return RV_OK;
    }
    // Not loaded yet: m_dwSeekTimeStamp stays set, so the seek is still pending, and the caller
    // sees RV_OK with no tags.
    if (!LoadSeekTags()) {
        m_tags.clear();
        return RV_OK;
    }
    if (m_tags.empty()) {
        return RV_OK;
    }
    DeliverSeekGroup(pList);
    return RV_OK;
}

// Takes the tags before the seek time off m_tags and hands on the pictures needed to show that
// moment. What lies at or after it stays in m_tags for normal playing.
void CHlsPlayer::DeliverSeekGroup(std::list<CFlvData>* pList)
{
    RV_LOG_INFO_THIS("skip start dwSeekTimeStamp=" << m_dwSeekTimeStamp << ", dwSeekIndex=" << m_dwSeekIndex
                                                   << ", m_dwStartTagTime=" << m_dwStartTagTime
                                                   << ", return video=" << (pList ? "yes" : "no"));
    std::list<CFlvData> own;
    std::list<CFlvData>& group = pList ? *pList : own;
    // The caller's list may already hold units, and only those added here may be removed again.
    const size_t before = group.size();
    RestartTimeline();
    CSmartPointer<CTsTag> sps;
    CSmartPointer<CTsTag> pps;
    // Appends the unit of a tag when it converts, stamped with the seek time.
    auto add = [&](const CTsTag& tag) {
        CFlvData unit;
        if (RV_SUCCEEDED(Assign(unit, m_dwSeekTimeStamp, tag))) {
            group.push_back(std::move(unit));
        }
    };
    while (!m_tags.empty()) {
        const CSmartPointer<CTsTag> tag = m_tags.front();
        const TsTagType type = tag->GetType();
        const DWORD r = PlacedTime(*tag.Get());
        // Parameter sets never end the loop, only sound or a picture that is due at the seek time
        // or later.
        if ((IsAudio(type) || type == TS_TAG_NALU_IDR || type == TS_TAG_NALU_SLICE) && r >= m_dwSeekTimeStamp) {
            break;
        }
        // Parameter sets are held back until a key frame comes, so that they can be put in front
        // of it after the group has been emptied.
        if (type == TS_TAG_NALU_PPS) {
            pps = tag;
        } else if (type == TS_TAG_NALU_SPS) {
            sps = tag;
        } else if (type == TS_TAG_NALU_IDR) {
            // A key frame needs no earlier picture, so the group starts again. With key frames at
            // 10000 and 14000 and a seek to 15000, only the pictures from 14000 on are handed
            // over.
            while (group.size() > before) {
                group.pop_back();
            }
            if (pps.Get()) {
                add(*pps.Get());
            }
            if (sps.Get()) {
                add(*sps.Get());
            }
            add(*tag.Get());
        } else if (type == TS_TAG_NALU_SLICE) {
            add(*tag.Get());
        }
        // Sound before the seek time is dropped here without being added to the group.
        m_tags.pop_front();
    }
    if (!pList && !own.empty()) {
        m_bWaitNotified = 0;
        if (m_pSink) {
            m_pSink->OnPackage(own);
        }
    }
    // Nothing is left of the segment sought, so playing goes on with the next one.
    if (m_tags.empty()) {
        ++m_dwCurIndex;
    }
    RV_LOG_INFO_THIS("skip end size=" << group.size() - before << ", m_tags size=" << m_tags.size());
    // Zero marks the seek as done; otherwise SeekAV would treat it as still pending.
    m_dwSeekTimeStamp = 0;
    m_dwSeekIndex = 0;
}
