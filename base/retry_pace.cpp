/*
 * Works out how long to wait before the next try from an object's count of failures in a row and a
 * first wait shared by the whole process.
 */
#include "base/retry_pace.h"

#include <algorithm>

namespace {

CTimeValueWrapper g_firstWait(CRetryPace::kFirstWaitSeconds);

}  // namespace

CTimeValueWrapper CRetryPace::FirstWait()
{
    return g_firstWait;
}

void CRetryPace::SetFirstWait(const CTimeValueWrapper& wait)
{
    g_firstWait = wait;
}

CTimeValueWrapper CRetryPace::Failed()
{
    constexpr int kLongestDoubling = 3;  // 0.5 s doubled three times is the longest, 4 s
    static_assert(kFirstWaitSeconds * (1 << kLongestDoubling) == kLongestWaitSeconds, "the doublings");
    // Taken before the count goes up: with the default first wait the calls give 0.5, 1, 2, 4 and
    // then 4 s each time.
    const int doublings = std::min(m_failures, kLongestDoubling);
    ++m_failures;
    const double first = static_cast<double>(g_firstWait.GetTotalInMsec()) / 1000;
    return CTimeValueWrapper(first * (1 << doublings));
}
