/*
 * Defines the shared zero and maximum values, the conversion from fractional seconds and the clock
 * reading.
 */
#include "base/time_value_wrapper.h"

#include <climits>
#include <ctime>

// Constant-initialised, so other statics may use them during start-up.
constexpr CTimeValueWrapper CTimeValueWrapper::s_zero;
constexpr CTimeValueWrapper CTimeValueWrapper::s_max(LONG_MAX, 999999);

void CTimeValueWrapper::Set(double seconds)
{
    // The cast truncates toward zero, so -1.25 gives -1 s and -250000 us, both of one sign.
    const int32_t whole = static_cast<int32_t>(seconds);
    m_sec = whole;
    m_usec = static_cast<int32_t>((seconds - whole) * 1000000);
    Normalize();
}

CTimeValueWrapper CTimeValueWrapper::GetTimeOfDay()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return CTimeValueWrapper(static_cast<long>(now.tv_sec), static_cast<int>(now.tv_nsec / 1000));
}
