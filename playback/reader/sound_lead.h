// How far ahead of its time a paced reader hands a recording over: at the
// start and after a seek that much goes at once, and then the player's
// audio output holds about that much sound, so that a busy moment of the
// thread that hands it over (the application's) is not heard. In
// milliseconds of sound as it is played: at speed the recording runs that
// much further ahead.
#pragma once

#include "base/types.h"

constexpr DWORD kSoundLeadMs = 1000;

// Where a reader's delivery clock stands so that it hands the recording
// over from `time` on, the sound lead ahead: after a pause or a change of
// speed it goes on from what it has handed over.
inline DWORD LeadBehind(DWORD time, float speed)
{
    const DWORD lead = static_cast<DWORD>(static_cast<float>(kSoundLeadMs) * speed);
    return time > lead ? time - lead : 0;
}
