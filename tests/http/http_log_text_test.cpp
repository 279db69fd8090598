/*
 * Checks the text that goes into the log in place of protocol data: header lines lose the values
 * of credentials and cookies, and addresses lose their user part and query. The first two tests
 * call the functions directly, and the last feeds a malformed response to the parser and searches
 * the captured log.
 */
#include "http/http_log_text.h"

#include <gtest/gtest.h>

#include "tests/http/response_feeder.h"
#include "tests/support/log_capture.h"

namespace {

TEST(HttpLogText, ShowsNoSecretsAndOneShortLine)
{
    // Only the first line is shown, so the cookie in the first case is cut off rather than masked.
    // Field names match in either case and with a blank before the colon, and a query is masked up
    // to the next blank, which keeps "HTTP/1.1".
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"Server: nginx\r\nSet-Cookie: sid=1", "Server: nginx"},
        {"set-cookie : sid=Zq7\r\n", "set-cookie : ***"},
        {"Authorization: Basic YWxpY2U6cHc=", "Authorization: ***"},
        {"Proxy-Authorization: Digest x", "Proxy-Authorization: ***"},
        {"Cookie: a=b", "Cookie: ***"},
        {"GET /p?userappdata=Zq7 HTTP/1.1", "GET /p?*** HTTP/1.1"},
        {"Location: http://h/a?t=Zq7", "Location: http://h/a?***"},
        {"no line end", "no line end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown, HttpTextForLog(c.text)) << c.text;
    }
    EXPECT_EQ(std::string(160, 'x') + "...", HttpTextForLog(std::string(5000, 'x')));
}

TEST(HttpLogText, AddressesLoseCredentialsAndQueries)
{
    EXPECT_EQ("http://***@h:81/p?***", AddressForLog("http://u:pw@h:81/p?k=v"));
    EXPECT_EQ("***@h:81", AddressForLog("u:pw@h:81"));
    // An "@" behind the first slash of the path belongs to the path and hides nothing.
    EXPECT_EQ("http://h/a@b", AddressForLog("http://h/a@b"));
    EXPECT_EQ("rtmp://h/app?***", AddressForLog("rtmp://h/app?userappdata=x"));
}

// A server whose lines end in a bare line feed must not get its cookies
// into the log with the rest of the head.
TEST(HttpLogText, MalformedHeadLogsNoCookie)
{
    LogCapture log;
    // Because of the bare line feed the cookie and "X: y" reach the parser as one line, and the
    // error message quotes that line.
    const ParseOutcome outcome = FeedResponse({"HTTP/1.1 200 OK\r\nSet-Cookie: sid=Zq7secret\nX: y\r\n\r\n"});
    EXPECT_EQ(RV_ERROR_FAILURE, outcome.failure);
    EXPECT_EQ(1u, log.Count("not \"\\r\\n\"!,pszBuf=Set-Cookie: ***"));
    EXPECT_EQ(0u, log.Count("Zq7secret"));
}

}  // namespace
