/*
 * Checks that CTimeValueWrapper brings seconds and microseconds to one normal form, whether a
 * value comes from a pair, a double, a sum, a difference or a millisecond total. In the expected
 * results the microseconds stay below one million in size and do not take the opposite sign to the
 * seconds. The last test compares such values, orders two clock readings and sets them against the
 * shared zero and maximum.
 */
#include "base/time_value_wrapper.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
    long sec;
    int usec;
};

// The label tells which row failed, since the rows of a table share one source line.
void ExpectValue(const CTimeValueWrapper& value, Expected expected, const char* what)
{
    EXPECT_EQ(expected.sec, value.GetSec()) << what;
    EXPECT_EQ(expected.usec, value.GetUsec()) << what;
}

}  // namespace

TEST(TimeValueWrapperTest, ConstructionNormalises)
{
    struct Case {
        const char* what;
        CTimeValueWrapper value;
        Expected expected;
    };
    // Both parts share a sign: 1 s less 1 us gives {0, 999999}, and -1 s plus 1 us gives {0,
    // -999999}. A double is cut, not rounded: 2.3 is held as slightly less than 2.3, so its
    // fraction yields 299999.
    const Case cases[] = {
        {"Set(0, 2500000)", CTimeValueWrapper(0, 2500000), {2, 500000}},
        {"Set(1, -1)", CTimeValueWrapper(1, -1), {0, 999999}},
        {"Set(-1, 1)", CTimeValueWrapper(-1, 1), {0, -999999}},
        {"Set(0, -1500000)", CTimeValueWrapper(0, -1500000), {-1, -500000}},
        {"1.5", CTimeValueWrapper(1.5), {1, 500000}},
        {"2.3 truncates", CTimeValueWrapper(2.3), {2, 299999}},
        {"0.03", CTimeValueWrapper(0.03), {0, 30000}},
        {"-0.25", CTimeValueWrapper(-0.25), {0, -250000}},
        {"sum carries", CTimeValueWrapper(1, 600000) + CTimeValueWrapper(0, 700000), {2, 300000}},
        {"difference borrows", CTimeValueWrapper(2, 100000) - CTimeValueWrapper(0, 200000), {1, 900000}},
    };
    for (const Case& c : cases) {
        ExpectValue(c.value, c.expected, c.what);
    }
}

TEST(TimeValueWrapperTest, MillisecondConversions)
{
    CTimeValueWrapper value;
    value.SetByTotalMsec(1500);
    ExpectValue(value, {1, 500000}, "1500");
    value.SetByTotalMsec(-1500);
    ExpectValue(value, {-1, -500000}, "-1500");
    EXPECT_EQ(-1500, value.GetTotalInMsec());
    // 1999.999 ms loses its fraction instead of rounding up to 2000.
    EXPECT_EQ(1999, CTimeValueWrapper(1, 999999).GetTotalInMsec());
}

TEST(TimeValueWrapperTest, ComparisonsAndClock)
{
    EXPECT_TRUE(CTimeValueWrapper(1, 2) > CTimeValueWrapper(1, 1));
    EXPECT_TRUE(CTimeValueWrapper(1, 1) >= CTimeValueWrapper(1, 1));
    EXPECT_TRUE(CTimeValueWrapper(0, 999999) <= CTimeValueWrapper(1, 0));
    EXPECT_TRUE(CTimeValueWrapper::s_zero == CTimeValueWrapper());
    EXPECT_TRUE(CTimeValueWrapper(1, 0) != CTimeValueWrapper(1, 1));

    const CTimeValueWrapper first = CTimeValueWrapper::GetTimeOfDay();
    const CTimeValueWrapper second = CTimeValueWrapper::GetTimeOfDay();
    EXPECT_TRUE(second >= first);
    EXPECT_TRUE(CTimeValueWrapper::s_max > second);
    EXPECT_TRUE(CTimeValueWrapper::s_max - second > CTimeValueWrapper(1000000000L));
}
