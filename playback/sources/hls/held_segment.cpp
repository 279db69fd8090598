/*
 * Keeps one segment's bytes from Hold until Take moves them out; a second Hold replaces the first.
 * Delays is more than a query, since it drops a held segment that play no longer needs.
 */
#include "playback/sources/hls/held_segment.h"

#include <utility>

void CHeldSegment::Hold(BOOL bAudioOnly, DWORD dwIndex, const std::string& strName, std::string bytes)
{
    m_bHeld = true;
    m_bAudioOnly = bAudioOnly != FALSE;
    m_dwIndex = dwIndex;
    m_strName = strName;
    m_bytes = std::move(bytes);
}

std::string CHeldSegment::Take()
{
    m_bHeld = false;
    m_strName.clear();
    std::string bytes;
    bytes.swap(m_bytes);
    return bytes;
}

bool CHeldSegment::Delays(BOOL bAudioOnly, DWORD dwIndex, DWORD dwAwaited)
{
    if (!m_bHeld) {
        return false;
    }
    if ((bAudioOnly != FALSE) != m_bAudioOnly || m_dwIndex < dwAwaited) {
        Take();
        return false;
    }
    // With segment 7 held, 8 waits but 7 does not.
    return m_dwIndex < dwIndex;
}
