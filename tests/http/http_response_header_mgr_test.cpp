/*
 * Parses response heads line by line with CHttpResponseHeaderMgr and checks the status line, the
 * joining of repeated fields, the content length as the status modifies it, and the text Flatten
 * prints. The last test also reuses one object, clearing a parsed head before building another
 * through the setters.
 */
#include "http/http_response_header_mgr.h"

#include <gtest/gtest.h>

#include "http/http_atom_list.h"
#include "tests/support/log_capture.h"

namespace {

// A missing reason text reads as "OK" whatever the status, as for 404, and a bare "HTTP" counts as
// version 1.0. Refused lines leave the version, status and text at their unset values, so these
// are compared for each row.
TEST(HttpResponseHeaderMgr, ParsesStatusLines)
{
    struct {
        const char* line;
        bool ok;
        CHttpVersion version;
        int status;
        const char* text;
    } const cases[] = {
        {"HTTP/1.1 200 OK", true, HTTP_VERSION_1_1, 200, "OK"},
        {"HTTP/1.0 404 Not Found", true, HTTP_VERSION_1_0, 404, "Not Found"},
        {"HTTP/1.1 404", true, HTTP_VERSION_1_1, 404, "OK"},
        {"http/1.1 301 Moved Permanently", true, HTTP_VERSION_1_1, 301, "Moved Permanently"},
        {"HTTP 200 OK", true, HTTP_VERSION_1_0, 200, "OK"},
        {"HTTP/2 200 OK", false, HTTP_VERSION_NONE, -1, ""},
        {"ICY 200 OK", false, HTTP_VERSION_NONE, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CHttpResponseHeaderMgr header;
        EXPECT_EQ(c.ok, header.ParseLine(std::string(c.line) + "\r\n") != FALSE);
        EXPECT_EQ(c.version, header.GetVersion());
        EXPECT_EQ(c.status, header.GetStatus());
        EXPECT_EQ(c.text, header.GetStatusText());
    }
}

TEST(HttpResponseHeaderMgr, ChallengesOfOneResponseJoinByLineFeed)
{
    CHttpResponseHeaderMgr header;
    for (const char* line : {"HTTP/1.1 401 Unauthorized\r\n", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n",
                             "www-authenticate: Basic realm=\"r\"\r\n", "\r\n"}) {
        ASSERT_TRUE(header.ParseLine(line));
    }
    std::string value;
    ASSERT_TRUE(header.GetHeader(CHttpAtomList::WWW_Authenticate, value));
    // A line feed separates the challenges because a comma already separates the parameters inside
    // the Digest one. The second field name arrives in lower case and still joins the first.
    EXPECT_EQ("Digest realm=\"r\", nonce=\"n\"\nBasic realm=\"r\"", value);
}

TEST(HttpResponseHeaderMgr, BodilessStatusesReadAsLengthZero)
{
    for (int status : {204, 205, 304}) {
        CHttpResponseHeaderMgr header;
        header.SetStatus(status);
        header.SetHeader(CHttpAtomList::Content_Length, "100", TRUE);
        EXPECT_EQ(0, header.GetContentLength()) << status;
        // The qualified call reaches the base class's own answer, showing that the stored 100 is
        // kept and only the response's reading of it becomes 0.
        EXPECT_EQ(100, header.CHttpHeaderMgr::GetContentLength()) << status;
    }
    CHttpResponseHeaderMgr header;
    header.SetStatus(200);
    // With an ordinary status and no Content-Length the result is -1, which keeps an unstated
    // length apart from an empty body.
    EXPECT_EQ(-1, header.GetContentLength());
}

TEST(HttpResponseHeaderMgr, FlattenPrintsReceivedNamesInTableSpelling)
{
    CHttpResponseHeaderMgr header;
    for (const char* line : {"HTTP/1.1 206 Partial Content\r\n", "content-length: 5\r\n", "ETag: \"abc\"\r\n",
                             "x-custom-flatten: 1\r\n", "\r\n"}) {
        ASSERT_TRUE(header.ParseLine(line));
    }
    // Known names take the atom list's spelling, so "ETag" prints as "Etag"; x-custom-flatten
    // prints as it was received.
    EXPECT_EQ("HTTP/1.1 206 Partial Content\r\nContent-Length: 5\r\nEtag: \"abc\"\r\nx-custom-flatten: 1\r\n",
              header.Flatten());

    header.Clear();
    EXPECT_EQ(-1, header.GetStatus());
    EXPECT_FALSE(header.HaveAllHeaders());
    header.SetVerion(HTTP_VERSION_1_0);
    header.SetStatus(101);
    header.SetStatusText("Switching Protocols");
    header.SetHeader(CHttpAtomList::Upgrade, "websocket", TRUE);
    EXPECT_EQ("HTTP/1.0 101 Switching Protocols\r\nUpgrade: websocket\r\n", header.Flatten());
}

}  // namespace
