// What a seek hands at once as in force at the place sought. A source's
// event cursor, placed at the page in force, then replays the index from
// there: what the seek handed it passes over, since a copy would show it
// twice and an earlier layout would undo the one in force. One per source,
// on its thread.
#pragma once

#include "base/types.h"
#include "playback/index/data_time_stamp_pair.h"

class CShownAtSeek
{
public:
    // The layout in force at the time was handed; with bPage also the page
    // in force in its document and the annotations before the time.
    void Shown(DWORD dwTime, bool bPage);
    // Nothing handed: the cursor hands everything.
    void Clear();
    bool IsShown() const { return m_dwAt != kNone; }
    // Whether the cursor is to pass over the item.
    bool Covers(const CDataTimeStampPair& item) const;

private:
    static constexpr DWORD kNone = 0xFFFFFFFF;
    DWORD m_dwAt = kNone;
    bool m_bPage = false;
};
