#include "live/live_cmd_request.h"

#include <gtest/gtest.h>

namespace {

CLiveCmdOpenParams Params()
{
    CLiveCmdOpenParams params;
    params.strConfId = "8001";
    params.nServiceType = 3;
    params.strTopSvr = "top.example:8080";
    params.llSiteId = 12;
    params.llUserId = 1000000000001LL;
    params.strUserName = "李 & Bo";
    params.strUserAppData = "a=1&token=x/y";
    return params;
}

}  // namespace

TEST(LiveCmdRequestTest, OpenRequestEncodesEveryValue)
{
    struct Case
    {
        BOOL failover;
        BOOL cdn;
        std::string tail;
    };
    const Case cases[] = {
        {FALSE, FALSE, "&failover=false&jointype=6"},
        {TRUE, FALSE, "&failover=true&jointype=6"},
        {FALSE, TRUE, "&failover=false&jointype=6&cdn=true"},
    };
    for (const Case& c : cases) {
        CLiveCmdOpenParams params = Params();
        params.bFailover = c.failover;
        params.bCdn = c.cdn;
        EXPECT_EQ(CLiveCmdRequest::Open(params),
                  "open/8001?servicetype=3&topsvr=top.example%3A8080&siteid=12&userid=1000000000001"
                  "&username=%E6%9D%8E+%26+Bo&userappdata=a%3D1%26token%3Dx%2Fy" +
                      c.tail);
    }
}

TEST(LiveCmdRequestTest, PlayAndSendRequests)
{
    EXPECT_EQ(CLiveCmdRequest::Play("8001", 77, 123456), "play/8001?sessionid=77&t=123456&callback=?");
    EXPECT_EQ(CLiveCmdRequest::Send("8001", 77, CLiveCmdRequest::UserStatusXml(0x8480)),
              "send/8001?sessionid=77&data=<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<module name='ems'><focus userstatus='33920' /></module>");
    EXPECT_EQ(CLiveCmdRequest::Play("a/b?c", 1, 2), "play/a%2Fb%3Fc?sessionid=1&t=2&callback=?");
}

TEST(LiveCmdRequestTest, LongRequestsAreCutOnACharacterBoundary)
{
    const std::string prefix = "send/8001?sessionid=77&data=";
    // Make the limit fall on each byte of a three-byte character in turn.
    for (size_t shift = 0; shift < 3; ++shift) {
        const std::string xml = std::string(shift, 'x') + [] {
            std::string text;
            for (int i = 0; i < 400; ++i)
                text += "\xE6\x97\xA5";
            return text;
        }();
        const std::string request = CLiveCmdRequest::Send("8001", 77, xml);
        ASSERT_LE(request.size(), CLiveCmdRequest::kMaxRequestLength);
        EXPECT_GT(request.size(), CLiveCmdRequest::kMaxRequestLength - 3);
        EXPECT_EQ((request.size() - prefix.size() - shift) % 3, 0u) << "a character was split";
    }
    const std::string exact = "send/8001?sessionid=77&data=" + std::string(1023 - prefix.size(), 'x');
    EXPECT_EQ(CLiveCmdRequest::Send("8001", 77, std::string(1023 - prefix.size(), 'x')), exact);
}
