/*
 * Checks how a ping answer is read from XML and how a refusal's reason becomes a join result.
 * ParsePingResult fills the string fields, and the object's own methods judge them afterwards.
 * That is why the second test can set a reason without parsing anything.
 */
#include "live/ping_result.h"

#include <gtest/gtest.h>

TEST(PingResultTest, ReadsTheFirstTopLevelPingResultOnly)
{
    PingResult answer;
    EXPECT_FALSE(ParsePingResult("", answer));
    EXPECT_FALSE(ParsePingResult("<Other result=\"succeeded\"/>", answer));
    EXPECT_FALSE(ParsePingResult("<a><PingResult result=\"succeeded\"/></a>", answer));

    // The second PingResult says failed, so a success below shows that the first one was read.
    ASSERT_TRUE(ParsePingResult("<?xml version=\"1.0\"?><Other/><PingResult result=\"succeeded\" idcid=\"5\" "
                                "connectsvr=\"1.2.3.4:1935\" topsvr=\"t\" forcehttp=\"true\" cdn1=\"rtmp://c\" "
                                "cdn2=\"http://d\"/><PingResult result=\"failed\"/>",
                                answer));
    EXPECT_TRUE(answer.Succeeded());
    EXPECT_TRUE(answer.ForceHttp());
    EXPECT_EQ(answer.idcid, "5");
    EXPECT_EQ(answer.connectsvr, "1.2.3.4:1935");
    EXPECT_EQ(answer.topsvr, "t");
    EXPECT_EQ(answer.cdn1, "rtmp://c");
    EXPECT_EQ(answer.cdn2, "http://d");
    EXPECT_EQ(answer.reason, "");

    // Absent attributes read as empty, over an earlier answer's values.
    ASSERT_TRUE(ParsePingResult("<PingResult forcehttp=\"TRUE\"/>", answer));
    EXPECT_FALSE(answer.Succeeded());
    EXPECT_FALSE(answer.ForceHttp());
    EXPECT_EQ(answer.connectsvr, "");
}

TEST(PingResultTest, RefusalReasonsBecomeJoinResults)
{
    // Leading digits decide: "5x" reads as 5, while "x5" has none. The twenty-digit reason exceeds
    // 64 bits and must not wrap round to a known one.
    const struct {
        const char* reason;
        RET_CODE code;
    } cases[] = {{"3", RET_REFUSED_BUSY}, {"5", RET_REFUSED_REASON5}, {"6", RET_REFUSED_BUSY},
                 {"5x", RET_REFUSED_REASON5}, {"4", RET_JOIN_FAILED}, {"", RET_JOIN_FAILED},
                 {"x5", RET_JOIN_FAILED}, {"99999999999999999999", RET_JOIN_FAILED}};
    for (const auto& c : cases) {
        PingResult answer;
        answer.reason = c.reason;
        EXPECT_EQ(answer.RefusalCode(), c.code) << c.reason;
    }
}
