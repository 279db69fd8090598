/*
 * Remembers the time of the last seek's handover and tests index items against it, by type and
 * start time.
 */
#include "playback/reader/shown_at_seek.h"

void CShownAtSeek::Shown(DWORD dwTime, bool bPage)
{
    m_dwAt = dwTime;
    m_bPage = bPage;
}

void CShownAtSeek::Clear()
{
    m_dwAt = kNone;
    m_bPage = false;
}

bool CShownAtSeek::Covers(const CDataTimeStampPair& item) const
{
    if (m_dwAt == kNone || !item.m_pData) {
        return false;
    }
    switch (item.m_pData->m_dwType) {
    case DATA_LAYOUT:
        return item.m_dwStart <= m_dwAt;
    case DATA_DOCUMENT:
    case DATA_PAGE:
        return m_bPage && item.m_dwStart <= m_dwAt;
    // Strictly before: after a seek to 5000, an annotation at 5000 is still replayed, while a page
    // at 5000 is passed over.
    case DATA_ANNOTATION:
        return m_bPage && item.m_dwStart < m_dwAt;
    default:
        return false;
    }
}
