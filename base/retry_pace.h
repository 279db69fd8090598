// How a file that keeps failing is asked for again: a while apart, the
// wait doubling from half a second to a few seconds, so that no file is
// asked for more often than about twice a second; and, where a failure
// would only come again (the server's error, a file that cannot be kept),
// so many times and no more. A try that brings bytes counts as none
// failed. One per file or request, on its owner's thread.
#pragma once

#include "base/time_value_wrapper.h"

class CRetryPace
{
public:
    // Failed tries in a row after which such a file is given up.
    static constexpr int kTries = 5;
    static constexpr double kFirstWaitSeconds = 0.5;
    static constexpr double kLongestWaitSeconds = 4.0;

    // A try failed: the wait before the next one.
    CTimeValueWrapper Failed();
    // Tries failed in a row so far.
    int Failures() const { return m_failures; }
    // As many tries failed in a row as a failure that would come again is
    // given.
    bool Spent() const { return m_failures >= kTries; }
    // A try brought bytes, or another file is asked for: none failed.
    void Reset() { m_failures = 0; }

    // The first wait, which the later ones double; tests shorten it.
    static CTimeValueWrapper FirstWait();
    static void SetFirstWait(const CTimeValueWrapper& wait);

private:
    int m_failures = 0;
};
