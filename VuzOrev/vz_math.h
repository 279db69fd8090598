// Small numeric helpers shared by the engine.
#pragma once

#include <algorithm>

inline float flerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

inline float fclamp(float x, float lo, float hi)
{
    return std::max(lo, std::min(x, hi));
}

inline int iclamp(int i, int lo, int hi)
{
    return std::max(lo, std::min(i, hi));
}

// Truncation towards zero.
inline int fchop(float x)
{
    return static_cast<int>(x);
}

// Rounding to nearest for the non-negative values the engine rounds.
inline int frnd(float x)
{
    return fchop(x + 0.5f);
}
