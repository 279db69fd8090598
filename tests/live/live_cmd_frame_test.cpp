/*
 * Feeds literal frames and JSON to CLiveCmdFrame, which first splits a frame into its kind and the
 * JSON between the parentheses, and then parses that JSON into a join result or metadata. The
 * tables and literals mainly fix what happens to short, mistyped or out-of-range input, where a
 * parse can succeed and leave defaults behind.
 */
#include "live/live_cmd_frame.h"

#include <gtest/gtest.h>

TEST(LiveCmdFrameTest, SplitsOnlyFramesWithTheirNameAndParentheses)
{
    struct Case
    {
        std::string frame;
        CLiveCmdFrame::Kind kind;
        std::string json;
    };
    const Case cases[] = {
        {"joinresult({})", CLiveCmdFrame::KIND_JOIN_RESULT, "{}"},
        {"joinresult()", CLiveCmdFrame::KIND_TOO_SHORT, ""},
        {"joinresult({\"result\":0}", CLiveCmdFrame::KIND_NOT_FRAMED, ""},
        {"joinresult[{}]", CLiveCmdFrame::KIND_NOT_FRAMED, ""},
        {"metadata({\"vod\":\"true\"})", CLiveCmdFrame::KIND_METADATA, "{\"vod\":\"true\"}"},
        {"metadata", CLiveCmdFrame::KIND_TOO_SHORT, ""},
        {"expire", CLiveCmdFrame::KIND_UNKNOWN, ""},
        {"", CLiveCmdFrame::KIND_UNKNOWN, ""},
    };
    for (const Case& c : cases) {
        std::string json;
        // The kind is judged by the name first: "metadata" alone is too short, while "expire" is
        // unknown. In the rows that fail, the JSON stays empty.
        EXPECT_EQ(CLiveCmdFrame::Split(c.frame, json), c.kind) << c.frame;
        EXPECT_EQ(json, c.json) << c.frame;
    }
}

TEST(LiveCmdFrameTest, JoinResultTakesDefaultsForMissingOrMistypedMembers)
{
    CLiveJoinResult empty;
    ASSERT_TRUE(CLiveCmdFrame::ParseJoinResult("{}", empty));
    EXPECT_EQ(empty.nResult, -1);
    EXPECT_EQ(empty.dwSessionId, 0u);

    CLiveJoinResult full;
    ASSERT_TRUE(CLiveCmdFrame::ParseJoinResult(
        R"({"result":0,"sessionid":4294967295,"userid":"7","streamurl":"/live/1.m3u8",)"
        R"("audioonlyurl":"/live/a.m3u8","lowvideourl":5})",
        full));
    EXPECT_EQ(full.nResult, 0);
    EXPECT_EQ(full.dwSessionId, 0xFFFFFFFFu);
    EXPECT_EQ(full.dwUserId, 0u);  // a string, not a number
    EXPECT_EQ(full.strStreamUrl, "/live/1.m3u8");
    EXPECT_EQ(full.strAudioOnlyUrl, "/live/a.m3u8");
    EXPECT_EQ(full.strLowVideoUrl, "");

    CLiveJoinResult refused;
    // A negative session id wraps to the unsigned range: -1 becomes 0xFFFFFFFF. The negative
    // result is kept as it is.
    ASSERT_TRUE(CLiveCmdFrame::ParseJoinResult(R"({"result":-3,"sessionid":-1})", refused));
    EXPECT_EQ(refused.nResult, -3);
    EXPECT_EQ(refused.dwSessionId, 0xFFFFFFFFu);

    // "[1]" and "7" are valid JSON but not objects, so they fail like the broken texts.
    for (const char* bad : {"", "{", "[1]", "7"})
        EXPECT_FALSE(CLiveCmdFrame::ParseJoinResult(bad, empty)) << bad;
}

TEST(LiveCmdFrameTest, MetadataKeepsNonEmptyContentsInOrder)
{
    CLiveMetadata metadata;
    ASSERT_TRUE(CLiveCmdFrame::ParseMetadata(
        R"({"timestamp":1234.9,"vod":"false","data":[{"type":"a","content":"<module name='x'/>"},)"
        R"({"type":"b","content":""},{"type":"c"},{"type":"d","content":"<m>\u65e5</m>"}]})",
        metadata));
    // The fraction is cut off, not rounded: 1234.9 gives 1234. Below, 1e300 does not fit and gives
    // 0, while a missing timestamp gives 0xFFFFFFFF.
    EXPECT_EQ(metadata.dwTimestamp, 1234u);
    EXPECT_EQ(metadata.strVod, "false");
    EXPECT_EQ(metadata.contents, (std::vector<std::string>{"<module name='x'/>", "<m>\xE6\x97\xA5</m>"}));

    CLiveMetadata bare;
    ASSERT_TRUE(CLiveCmdFrame::ParseMetadata(R"({"data":{"content":"<x/>"},"timestamp":1e300})", bare));
    EXPECT_EQ(bare.dwTimestamp, 0u);
    EXPECT_TRUE(bare.contents.empty());

    CLiveMetadata unset;
    ASSERT_TRUE(CLiveCmdFrame::ParseMetadata("{}", unset));
    EXPECT_EQ(unset.dwTimestamp, 0xFFFFFFFFu);
    EXPECT_FALSE(CLiveCmdFrame::ParseMetadata("{\"data\":[", unset));
}

TEST(LiveCmdFrameTest, LogTextHidesTheJoinResultAndIsBounded)
{
    // The 29 counts the whole frame: 11 characters up to the parenthesis, 17 of JSON and the
    // closing one.
    EXPECT_EQ(CLiveCmdFrame::ForLog(R"(joinresult({"sessionid":991}))"), "joinresult(29 bytes)");
    EXPECT_EQ(CLiveCmdFrame::ForLog("expire"), "expire");
    EXPECT_LT(CLiveCmdFrame::ForLog(std::string(10000, 'm')).size(), 300u);
}
