/*
 * Maps tag stamps to timeline times by adding an offset kept for audio and for video apart.
 * Place(tag) feeds a stamp to the other Place, which starts the kind's count, asks Breaks whether
 * the running offset still fits, and mends the offset if not. Restart and RestartAt drop both
 * counts, so they belong before the first tag of a new run.
 */
#include "playback/reader/tag_timeline.h"

#include <cstdint>

#include "base/log_wrapper.h"

void CTagTimeline::Restart()
{
    m_counts[0] = Count();
    m_counts[1] = Count();
    m_bAnchored = false;
}

void CTagTimeline::RestartAt(DWORD dwTime)
{
    Restart();
    m_bAnchored = true;
    m_dwAnchor = dwTime;
}

bool CTagTimeline::Breaks(const Count& count, DWORD dwPlaced) const
{
    // The signed difference survives the wrap at 2^32: a time of 5 after a last of 0xFFFFFFFB is
    // 10 ahead.
    const int32_t ahead = static_cast<int32_t>(dwPlaced - count.last);
    const int32_t step = static_cast<int32_t>(kMaxStepMs);
    return ahead < -step || (m_dwLength != 0 && dwPlaced > m_dwLength && ahead > step);
}

DWORD CTagTimeline::Place(bool bVideo, DWORD dwTime)
{
    Count& own = m_counts[bVideo ? 1 : 0];
    const Count& other = m_counts[bVideo ? 0 : 1];
    if (!own.started) {
        // A kind that sets in later counts as the other one does.
        own.started = true;
        // Anchored at 5000, a first tag stamped 1200 gets offset 3800, which the other kind then
        // takes over.
        own.offset = m_bAnchored ? m_dwAnchor - dwTime : other.offset;
        own.last = dwTime + own.offset;
        m_bAnchored = false;
        return own.last;
    }
    DWORD placed = dwTime + own.offset;
    if (Breaks(own, placed)) {
        const DWORD asOther = dwTime + other.offset;
        if (other.started && !Breaks(own, asOther)) {
            own.offset = other.offset;
            placed = asOther;
        } else {
            // After a last of 10000 with step 40, a tag stamped 200 stands at 10040 and the offset
            // becomes 9840.
            placed = own.last + own.step;
            own.offset = placed - dwTime;
        }
        RV_LOG_WARN("the recording's clock broke: " << (bVideo ? "video" : "audio") << " stamped " << dwTime
                                                     << " after " << own.last << " is placed at " << placed);
    }
    const int32_t ahead = static_cast<int32_t>(placed - own.last);
    if (ahead > 0) {
        // A longer accepted jump moves last but not step, which stays an ordinary tag distance for
        // the next break.
        if (ahead <= static_cast<int32_t>(kMaxStepMs)) {
            own.step = static_cast<DWORD>(ahead);
        }
        own.last = placed;
    }
    return placed;
}

void CTagTimeline::Place(CKVFlvTag& tag)
{
    const TagType type = tag.GetTagType();
    if (type != TAG_TYPE_AUDIO && type != TAG_TYPE_VIDEO) {
        return;
    }
    const DWORD time = tag.GetTimeStampAll();
    tag.SetTimeStampOffset(Place(type == TAG_TYPE_VIDEO, time) - time);
}
