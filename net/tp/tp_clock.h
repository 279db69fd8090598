// The time of the TP sessions: 64-bit milliseconds on the monotonic clock,
// and the intervals their timers run at. Tests speed TP time up to reach
// the minute-long time-outs quickly (readings and timer intervals follow
// the same rate, so they stay in step), or hold it still to measure exact
// durations. Callable from any thread.
#pragma once

#include "base/time_value_wrapper.h"
#include "base/types.h"

class CTPClock
{
public:
    static LONGLONG Now();
    // The real interval of `ms` milliseconds of TP time.
    static CTimeValueWrapper Interval(LONGLONG ms);
    // TP time runs `rate` times faster than real time (1 by default). Set
    // before the first session exists: the readings jump when it changes.
    static void SetRate(DWORD rate);
    // While held, every reading is the one taken when the hold began.
    static void Hold(bool hold);
    // Moves a held reading on by `ms`.
    static void Advance(LONGLONG ms);
};
