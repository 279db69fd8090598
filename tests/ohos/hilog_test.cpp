/*
 * Each test opens a LogCapture, prints one message through OH_LOG_Print and checks the text the
 * capture holds.
 */
#include <gtest/gtest.h>
#include <hilog/log.h>

#include "tests/support/log_capture.h"

TEST(HiLogTest, PrivacyMarksAreDroppedAndLinesReachTheCallback)
{
    LogCapture capture;
    // A bare %d formats like the marked ones, and %% becomes a single percent sign.
    OH_LOG_Print(LOG_APP, LOG_INFO, 0x3200, "TarnSDK", "a=%{public}d b=%{private}s c=%d%%", 7, "x", 9);
    EXPECT_EQ(1u, capture.Count("a=7 b=x c=9%"));
}

TEST(HiLogTest, LongLinesAreWrittenWhole)
{
    LogCapture capture;
    const std::string text(10000, 'z');
    OH_LOG_Print(LOG_APP, LOG_INFO, 0x3200, "TarnSDK", "%{public}s", text.c_str());
    const auto lines = capture.Matching("zzz");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(text, lines[0]);
}
