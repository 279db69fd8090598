// Where a recording's audio and video tags stand on its timeline. The
// recorder's clock can break: a tag more than a step behind the last of its
// kind, or more than a step ahead of it and past the recording's end,
// starts a new count, not a stretch of the recording to wait through or a
// moment to play again. Such a tag is placed where the other kind's count
// puts it when that fits (one clock broke for both), else right after the
// last of its kind, and its count goes on from there. Smaller steps back
// are the recorder's own (audio and video interleaved, B-frames) and stay.
// One for each stream of tags, on its reader's thread.
#pragma once

#include "base/types.h"
#include "media/flv_tag.h"

class CTagTimeline
{
public:
    // Tags of one kind follow each other closer than this.
    static constexpr DWORD kMaxStepMs = 1000;

    // The media resume at dwTime, further after the time sought than they
    // follow each other: the time sought lies in a stretch without media.
    static bool ResumesAfterStretch(DWORD dwTime, DWORD dwSought)
    {
        return dwTime > dwSought && dwTime - dwSought > kMaxStepMs;
    }

    // The recording's length by its index; 0 when it is not known, and
    // then no tag lies past it.
    void SetLength(DWORD dwLength) { m_dwLength = dwLength; }
    // The tags read from here on count from their own times: where the
    // index places a file or a segment, or after a seek.
    void Restart();
    // As Restart, but the next tag read (a key frame sought by a time of
    // this timeline) stands at dwTime, and the tags after it count on from
    // there.
    void RestartAt(DWORD dwTime);
    // Where a tag of the kind with that time stands.
    DWORD Place(bool bVideo, DWORD dwTime);
    // An audio or video tag takes the time where it stands; other tags
    // keep theirs.
    void Place(CKVFlvTag& tag);

private:
    struct Count
    {
        bool started = false;
        // Added to a tag's time, modulo 2^32.
        DWORD offset = 0;
        // The latest time placed, and the last step forward to it.
        DWORD last = 0;
        DWORD step = 0;
    };

    bool Breaks(const Count& count, DWORD dwPlaced) const;

    Count m_counts[2];
    DWORD m_dwLength = 0;
    bool m_bAnchored = false;
    DWORD m_dwAnchor = 0;
};
