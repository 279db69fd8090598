// The receive buffers pace their requests for gaps by the share of
// duplicates they see: duplicates mean the requests came faster than the
// answers could.
#pragma once

#include <algorithm>

#include "base/types.h"

// Duplicates in percent of what came; 0 when nothing came.
inline DWORD RepeatPercent(DWORD repeats, DWORD received)
{
    if (received == 0) {
        return 0;
    }
    return static_cast<DWORD>(static_cast<float>(repeats) * 100.0f / static_cast<float>(received));
}

// Shortens `interval` by 20 ms after a period without duplicates, else
// lengthens it by 10 ms a percent; kept within [least, most].
inline void PaceByRepeats(DWORD& interval, DWORD percent, DWORD least, DWORD most)
{
    interval = percent == 0 ? std::max(least, interval - 20) : std::min(most, interval + percent * 10);
}
