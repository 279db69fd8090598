// The platform classes' millisecond clock: the real-time clock, or a clock
// of the test's own.
#pragma once

#include <cstdint>

using TickClock = int64_t (*)();

int64_t Tick();
// Null puts the real-time clock back.
void SetTickClock(TickClock clock);
