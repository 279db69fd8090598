#include "base/retry_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The waits double from the first up to the longest and stay there; a
// failure that would come again is given up after the tries, and a try
// that brought bytes starts the count again.
TEST(RetryPaceTest, WaitsDoubleToTheLongestAndTheTriesAreCountedInARow)
{
    CRetryPace pace;
    std::vector<int64_t> waits;
    for (int i = 0; i < CRetryPace::kTries; ++i) {
        EXPECT_FALSE(pace.Spent()) << i;
        waits.push_back(pace.Failed().GetTotalInMsec());
    }
    EXPECT_TRUE(pace.Spent());
    waits.push_back(pace.Failed().GetTotalInMsec());
    EXPECT_EQ((std::vector<int64_t>{500, 1000, 2000, 4000, 4000, 4000}), waits);
    pace.Reset();
    EXPECT_FALSE(pace.Spent());
    EXPECT_EQ(500, pace.Failed().GetTotalInMsec());
}

TEST(RetryPaceTest, AShorterFirstWaitShortensEveryWait)
{
    const CTimeValueWrapper kept = CRetryPace::FirstWait();
    CRetryPace::SetFirstWait(CTimeValueWrapper(0L, 10000));
    CRetryPace pace;
    EXPECT_EQ(10, pace.Failed().GetTotalInMsec());
    EXPECT_EQ(20, pace.Failed().GetTotalInMsec());
    CRetryPace::SetFirstWait(kept);
}

}  // namespace
