// Shortens, for one test, the pace at which a file that keeps failing is
// asked for again, so that a file is given up within a second; and checks
// that tries came no faster.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "base/retry_pace.h"

class ShortRetryPace
{
public:
    explicit ShortRetryPace(double firstWaitSeconds = kFirstWaitSeconds) : m_kept(CRetryPace::FirstWait())
    {
        CRetryPace::SetFirstWait(CTimeValueWrapper(firstWaitSeconds));
    }
    ~ShortRetryPace() { CRetryPace::SetFirstWait(m_kept); }
    ShortRetryPace(const ShortRetryPace&) = delete;
    ShortRetryPace& operator=(const ShortRetryPace&) = delete;

    // Four doublings of it come to 0.3 s.
    static constexpr double kFirstWaitSeconds = 0.02;

private:
    CTimeValueWrapper m_kept;
};

// Each try (when the server saw it) came at least the pace's wait after the
// one before it: the first wait, doubling up to the longest.
inline void ExpectPacedOut(const std::vector<std::chrono::steady_clock::time_point>& tries)
{
    const double longest = ShortRetryPace::kFirstWaitSeconds * CRetryPace::kLongestWaitSeconds /
                           CRetryPace::kFirstWaitSeconds;
    double wait = ShortRetryPace::kFirstWaitSeconds;
    for (size_t i = 1; i < tries.size(); ++i, wait = std::min(wait * 2, longest)) {
        EXPECT_GE(tries[i] - tries[i - 1], std::chrono::duration<double>(wait)) << "try " << i + 1;
    }
}
