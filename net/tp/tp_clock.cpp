/*
 * Readings multiply the real clock's milliseconds by a shared rate and intervals are divided by
 * it, unless a non-zero held reading replaces the clock.
 */
#include "net/tp/tp_clock.h"

#include <atomic>

namespace {

std::atomic<DWORD> s_rate{1};
// The held reading; 0 while the clock runs.
std::atomic<LONGLONG> s_held{0};

} // namespace

LONGLONG CTPClock::Now()
{
    const LONGLONG held = s_held.load(std::memory_order_relaxed);
    if (held != 0) {
        return held;
    }
    return CTimeValueWrapper::GetTimeOfDay().GetTotalInMsec() * s_rate.load(std::memory_order_relaxed);
}

CTimeValueWrapper CTPClock::Interval(LONGLONG ms)
{
    // Microseconds keep the fraction: 50 ms at rate 100 becomes 500 us, not 0 ms.
    const LONGLONG usec = ms * 1000 / s_rate.load(std::memory_order_relaxed);
    return CTimeValueWrapper(static_cast<long>(usec / 1000000), static_cast<int>(usec % 1000000));
}

void CTPClock::SetRate(DWORD rate)
{
    s_rate.store(rate > 0 ? rate : 1, std::memory_order_relaxed);
}

void CTPClock::Hold(bool hold)
{
    // Cleared first, so that Now() below reads the running clock, not an earlier hold.
    s_held.store(0, std::memory_order_relaxed);
    if (hold) {
        s_held.store(Now(), std::memory_order_relaxed);
    }
}

void CTPClock::Advance(LONGLONG ms)
{
    s_held.fetch_add(ms, std::memory_order_relaxed);
}
