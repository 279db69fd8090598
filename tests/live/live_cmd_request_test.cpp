/*
 * Compares the text of the open, play and send requests with exact strings. The requests are built
 * from parameters alone, so no connection is needed. The cases separate three treatments: the
 * user's name and app data are form-encoded, ids and server names are escaped where needed, and
 * XML is sent as it is. A last test covers the length limit, which applies to open requests and
 * not to sends.
 */
#include "live/live_cmd_request.h"

#include <gtest/gtest.h>

namespace {

// The user id is above 4294967295, so a cut to 32 bits would show in the request.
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

TEST(LiveCmdRequestTest, OpenRequestCarriesIdsAsStoredAndFormEncodesTheUser)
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
                  "open/8001?servicetype=3&topsvr=top.example:8080&siteid=12&userid=1000000000001"
                  "&username=%E6%9D%8E+%26+Bo&userappdata=a%3D1%26token%3Dx%2Fy" +
                      c.tail);
    }
    // What cannot stand in the path or a query value is escaped there.
    CLiveCmdOpenParams params = Params();
    params.strConfId = "a/b?c d";
    params.strTopSvr = "t&u#v%w+x y\xE6\x97\xA5";
    const std::string open = CLiveCmdRequest::Open(params);
    // A space becomes %20 here, in the path and in topsvr, but + in the form-encoded user name
    // above. rfind with position 0 tests for a prefix.
    EXPECT_EQ(open.rfind("open/a%2Fb%3Fc%20d?servicetype=3&topsvr=t%26u%23v%25w%2Bx%20y%E6%97%A5&siteid=12&", 0), 0u)
        << open;
}

TEST(LiveCmdRequestTest, PlayAndSendRequests)
{
    EXPECT_EQ(CLiveCmdRequest::Play("8001", 77, 123456), "play/8001?sessionid=77&t=123456&callback=?");
    // The status is written in decimal: 0x8480 is 32768 + 1152 = 33920.
    EXPECT_EQ(CLiveCmdRequest::Send("8001", 77, CLiveCmdRequest::UserStatusXml(0x8480)),
              "send/8001?sessionid=77&data=<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<module name='ems'><focus userstatus='33920' /></module>");
    EXPECT_EQ(CLiveCmdRequest::Play("a/b?c", 1, 2), "play/a%2Fb%3Fc?sessionid=1&t=2&callback=?");
    EXPECT_EQ(CLiveCmdRequest::Play("c:1", "s 9&x"), "play/c:1?sessionid=s%209%26x");
}

TEST(LiveCmdRequestTest, SendRequestsGoWhole)
{
    std::string xml;
    // 1200 bytes of three-byte characters, to show that a send is neither shortened nor escaped.
    for (int i = 0; i < 400; ++i)
        xml += "\xE6\x97\xA5";
    EXPECT_EQ(CLiveCmdRequest::Send("8001", 77, xml), "send/8001?sessionid=77&data=" + xml);
    EXPECT_EQ(CLiveCmdRequest::Send("8001", "s-9", xml), "send/8001?sessionid=s-9&data=" + xml);
}

TEST(LiveCmdRequestTest, AnOverLongOpenRequestShortensOnlyTheAppDataOnACharacterBoundary)
{
    // Each byte of a three-byte character in turn falls on the limit.
    for (size_t shift = 0; shift < 3; ++shift) {
        CLiveCmdOpenParams params = Params();
        params.bCdn = TRUE;
        params.strUserAppData = std::string(shift, 'x');
        for (int i = 0; i < 400; ++i)
            params.strUserAppData += "\xE6\x97\xA5";
        const std::string request = CLiveCmdRequest::Open(params);
        SCOPED_TRACE(request);
        ASSERT_LE(request.size(), CLiveCmdRequest::kMaxRequestLength);
        // One character takes nine bytes once escaped, so a request 9 or more below the limit
        // would have had room for another.
        EXPECT_GT(request.size(), CLiveCmdRequest::kMaxRequestLength - 9);
        const std::string tail = "&failover=false&jointype=6&cdn=true";
        // The flags that follow the app data must survive the shortening.
        ASSERT_EQ(request.compare(request.size() - tail.size(), tail.size(), tail), 0);
        const std::string key = "&userappdata=";
        const size_t begin = request.find(key) + key.size();
        const std::string sent = request.substr(begin, request.size() - tail.size() - begin);
        // Whole characters only: x's, then complete %E6%97%A5 triples.
        ASSERT_EQ(sent.compare(0, shift, std::string(shift, 'x')), 0);
        // With the x's taken off, a whole number of nine-byte characters must remain; a cut inside
        // %E6%97%A5 would leave a remainder.
        EXPECT_EQ((sent.size() - shift) % 9, 0u) << "a character or an escape was split";
        EXPECT_EQ(sent.compare(shift, 9, "%E6%97%A5"), 0);
    }
}
