// How far ahead of its time a paced reader hands a recording over: at the
// start and after a seek that much goes at once, and then the player's
// audio output holds about that much sound, so that a busy moment of the
// thread that hands it over (the application's) is not heard. In
// milliseconds of sound as it is played: at speed the recording runs that
// much further ahead.
#pragma once

#include "base/types.h"

constexpr DWORD kSoundLeadMs = 1000;

// The place heard while a reader has handed the recording over up to
// `time`, the sound lead ahead at `speed`.
inline DWORD LeadBehind(DWORD time, float speed)
{
    const DWORD lead = static_cast<DWORD>(static_cast<float>(kSoundLeadMs) * speed);
    return time > lead ? time - lead : 0;
}

// How far a reader whose delivery clock stands at `position` hands the
// recording over: the sound lead ahead at `speed`.
inline DWORD LeadAhead(DWORD position, float speed)
{
    return position + static_cast<DWORD>(static_cast<float>(kSoundLeadMs) * speed);
}
