/*
 * Gives the time in milliseconds from a replaceable clock function, or from the system clock while
 * none is set.
 */
#include "platform/tick.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<TickClock> g_clock{nullptr};

}  // namespace

int64_t Tick()
{
    // Loaded once, so a concurrent SetTickClock cannot make it null between the test and the call.
    if (const TickClock clock = g_clock.load()) {
        return clock();
    }
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // 5 s and 250000000 ns give 5250.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetTickClock(TickClock clock)
{
    g_clock.store(clock);
}
