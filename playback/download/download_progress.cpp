/*
 * Works out one progress byte from the queue lengths alone, keeping no state between calls.
 */
#include "playback/download/download_progress.h"

#include <algorithm>

BYTE RunningDownloadPercent(WORD numMax, size_t flvQueued, size_t dataQueued, int mainPercent)
{
    BYTE p = 99;
    if (numMax > 1)
        p = static_cast<BYTE>(100 - flvQueued * 100 / numMax);
    else if (mainPercent >= 0)
        p = static_cast<BYTE>(mainPercent);
    if (p >= 100)
        p = flvQueued == 0 ? p - 1 : 98;
    const BYTE c = static_cast<BYTE>(dataQueued / 3);
    if (p < 30 || c == 0)
        return p;
    // With numMax 10, flvQueued 4 and dataQueued 45, p is 60 and c is 15; v is 45, so the floor of
    // 50 is returned.
    const BYTE v = p > c ? p - c : 0;
    const BYTE floor = p < 50 ? 30 : p < 70 ? 50 : p < 90 ? 70 : 90;
    return std::max(v, floor);
}
