// A segment that came whole but cannot be kept in the cache folder (a full
// disk, a file or a link where its folder goes): its bytes held for play,
// which reads segments whole, until play takes them. One at a time: the
// segments after it are fetched once play has taken it, so that no more
// than one segment waits in memory. On the reader's thread.
#pragma once

#include <string>

#include "base/types.h"

class CHeldSegment
{
public:
    // The segment at dwIndex of the list played (audio only or not).
    void Hold(BOOL bAudioOnly, DWORD dwIndex, const std::string& strName, std::string bytes);
    bool Holds(const std::string& strName) const { return m_bHeld && strName == m_strName; }
    // The bytes, no longer held.
    std::string Take();
    // Whether the segment at dwIndex waits until play takes the held one,
    // which comes before it, play waiting for the one at dwAwaited. One that
    // play passed, or of the other list, is let go.
    bool Delays(BOOL bAudioOnly, DWORD dwIndex, DWORD dwAwaited);

private:
    bool m_bHeld = false;
    bool m_bAudioOnly = false;
    DWORD m_dwIndex = 0;
    std::string m_strName;
    std::string m_bytes;
};
