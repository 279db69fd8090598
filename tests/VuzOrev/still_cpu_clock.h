// A CPU clock for the engine's work meters that never moves: an operation
// stops where its turns, its bytes or its memory run out, never at the
// CPU-time backstop, whose share of the same work changes with the
// machine's load and the build's flags. The backstop itself is held
// on clocks of its tests' own (work_meter_test, metered_open_test).
#pragma once

inline double StillCpuClock()
{
    return 0;
}
