// Shortens, for one test, how long a file that brings no byte is waited
// for and how long a transfer may stall, so that a server that stalls or
// is gone is given up within a few seconds.
#pragma once

#include "http/fetch_patience.h"

class ShortPatience
{
public:
    ShortPatience(double boundSeconds = kBoundSeconds, double stallSeconds = kStallSeconds)
        : m_bound(CFetchPatience::Bound()), m_stall(CFetchPatience::Stall())
    {
        CFetchPatience::SetBounds(CTimeValueWrapper(boundSeconds), CTimeValueWrapper(stallSeconds));
    }
    ~ShortPatience() { CFetchPatience::SetBounds(m_bound, m_stall); }
    ShortPatience(const ShortPatience&) = delete;
    ShortPatience& operator=(const ShortPatience&) = delete;

    static constexpr double kBoundSeconds = 2.0;
    static constexpr double kStallSeconds = 0.3;

private:
    CTimeValueWrapper m_bound;
    CTimeValueWrapper m_stall;
};
