/*
 * Parses a table of addresses with CRtmpAddress::Parse and compares the five parts of each: the
 * address without credentials, host, application, user and password.
 */
#include "rtmp/session/rtmp_address.h"

#include <gtest/gtest.h>

TEST(RtmpAddressTest, PartsOfAnAddress)
{
    struct Case
    {
        const char* url;
        const char* tcUrl;
        const char* host;
        const char* app;
        const char* user;
        const char* password;
    };
    // The host keeps its port, and the application is everything behind the slash after the host,
    // query included. Credentials split at their first colon, so "u:p:q" gives user "u" and
    // password "p:q". An absent scheme stays absent.
    const Case cases[] = {
        {"rtmp://alice:pw@h/live?x=1", "rtmp://h/live?x=1", "h", "live?x=1", "alice", "pw"},
        {"rtmp://h:8080/app/inst", "rtmp://h:8080/app/inst", "h:8080", "app/inst", "", ""},
        // Credentials without ':' are dropped from the address all the same.
        {"rtmp://alice@h/live", "rtmp://h/live", "h", "live", "", ""},
        // An '@' in the query (a user name that is an e-mail address) is query.
        {"rtmp://h/live?username=a@b.c", "rtmp://h/live?username=a@b.c", "h", "live?username=a@b.c", "", ""},
        {"rtmp://u:p:q@h:1936/a", "rtmp://h:1936/a", "h:1936", "a", "u", "p:q"},
        {"h/live", "h/live", "h", "live", "", ""},
        {"rtmp://h", "rtmp://h", "h", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const CRtmpAddress address = CRtmpAddress::Parse(c.url);
        EXPECT_EQ(c.tcUrl, address.m_strTcUrl);
        EXPECT_EQ(c.host, address.m_strHost);
        EXPECT_EQ(c.app, address.m_strApp);
        EXPECT_EQ(c.user, address.m_strUser);
        EXPECT_EQ(c.password, address.m_strPassword);
    }
}
