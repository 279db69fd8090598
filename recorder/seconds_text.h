// Times in the recorder's XML: seconds with three decimals.
#pragma once

#include <cstdio>
#include <string>

#include "base/types.h"

inline std::string SecondsText(double milliseconds)
{
    char text[32];
    snprintf(text, sizeof(text), "%.3f", milliseconds / 1000);
    return text;
}

// Most elements take the time to single precision first, as readers expect.
inline std::string FloatSecondsText(DWORD milliseconds)
{
    return SecondsText(static_cast<float>(milliseconds));
}
