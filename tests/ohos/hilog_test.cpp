#include <gtest/gtest.h>
#include <hilog/log.h>

#include "tests/support/log_capture.h"

TEST(HiLogTest, PrivacyMarksAreDroppedAndLinesReachTheCallback)
{
    LogCapture capture;
    OH_LOG_Print(LOG_APP, LOG_INFO, 0x3200, "TarnSDK", "a=%{public}d b=%{private}s c=%d%%", 7, "x", 9);
    const auto lines = capture.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("a=7 b=x c=9%", lines[0]);
}

TEST(HiLogTest, LongLinesAreWrittenWhole)
{
    LogCapture capture;
    const std::string text(10000, 'z');
    OH_LOG_Print(LOG_APP, LOG_INFO, 0x3200, "TarnSDK", "%{public}s", text.c_str());
    ASSERT_EQ(1u, capture.Lines().size());
    EXPECT_EQ(text, capture.Lines()[0]);
}
