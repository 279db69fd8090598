/*
 * Drives a CHttpRequestHeaderMgr in both directions: request lines and fields go in through
 * ParseLine, one line with its CRLF at a time, and a head built through the setters comes out of
 * Flatten as text. The blank line completes a head, and for a POST the stated length must then
 * have met the content limit. LogCapture is created before the calls whose log lines a test
 * counts.
 */
#include "http/http_request_header_mgr.h"

#include <gtest/gtest.h>

#include "http/http_atom_list.h"
#include "tests/support/log_capture.h"

namespace {

// The spaces outermost in the line bound the target, so "/a b" keeps its inner space, while "GET
// HTTP/1.1" has no room for a target and is refused. An unrecognised version such as XYZ/1.0 is
// logged but still accepted as HTTP 1.0.
TEST(HttpRequestHeaderMgr, ParsesRequestLines)
{
    struct {
        const char* line;
        bool ok;
        const char* method;
        const char* target;
        CHttpVersion version;
        const char* log;
    } const cases[] = {
        {"GET /a b HTTP/1.1", true, "GET", "/a b", HTTP_VERSION_1_1, nullptr},
        {"post /p http/1.0", true, "POST", "/p", HTTP_VERSION_1_0, nullptr},
        {"BREW /pot XYZ/1.0", true, "BREW", "/pot", HTTP_VERSION_1_0, "unknow HTTP version. line="},
        {"GET HTTP/1.1", false, nullptr, nullptr, HTTP_VERSION_NONE, "unknow method. line="},
        {"GET", false, nullptr, nullptr, HTTP_VERSION_NONE, "unknow method. line="},
        {" / HTTP/1.1", false, nullptr, nullptr, HTTP_VERSION_NONE, "unknow method. line="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        CHttpRequestHeaderMgr header;
        EXPECT_EQ(c.ok, header.ParseLine(std::string(c.line) + "\r\n") != FALSE);
        if (c.log != nullptr) {
            EXPECT_EQ(1u, log.Count(c.log));
        }
        // Refused rows hold null for method and target, and comparing a null char pointer with a
        // std::string is undefined, so the getters are checked for accepted rows only.
        if (!c.ok) {
            continue;
        }
        EXPECT_STREQ(c.method, header.GetMethod().get());
        // Equal text is not enough: the method must be the very atom the list resolves for that
        // name, even for BREW.
        EXPECT_EQ(CHttpAtomList::Instance()->ResolveAtom(c.method, FALSE), header.GetMethod());
        EXPECT_EQ(c.target, header.GetRequestURI());
        EXPECT_EQ(c.version, header.GetVersion());
    }
}

TEST(HttpRequestHeaderMgr, SetMethodTakesOnlyMethodAtoms)
{
    CHttpRequestHeaderMgr header;
    EXPECT_TRUE(header.SetMethod(CHttpAtomList::Post));
    // A refused atom leaves the earlier method in place, so Post is still there at the end. BREW
    // is refused here although ParseLine accepts it in a request line.
    EXPECT_FALSE(header.SetMethod(CHttpAtomList::Host));
    EXPECT_FALSE(header.SetMethod(CHttpAtomList::Instance()->ResolveAtom("BREW", TRUE)));
    EXPECT_EQ(CHttpAtomList::Post, header.GetMethod());
}

TEST(HttpRequestHeaderMgr, FlattenPrintsRequestLineAndFieldsInOrder)
{
    CHttpRequestHeaderMgr header;
    header.SetMethod(CHttpAtomList::Get);
    header.SetRequestURI("/live/a.m3u8?x=1");
    header.SetVersion(HTTP_VERSION_1_1);
    header.SetHeader(CHttpAtomList::Host, "example.test:8080", TRUE);
    header.SetHeader(CHttpAtomList::Accept, "*/*", TRUE);
    header.SetHeader(CHttpAtomList::User_Agent, "agent", TRUE);
    header.SetHeader(CHttpAtomList::Connection, "keep-alive", TRUE);
    header.SetHeader(CHttpAtomList::Content_Length, "0", TRUE);
    EXPECT_EQ("GET /live/a.m3u8?x=1 HTTP/1.1\r\n"
              "Host: example.test:8080\r\n"
              "Accept: */*\r\n"
              "User-Agent: agent\r\n"
              "Connection: keep-alive\r\n"
              "Content-Length: 0\r\n",
              header.Flatten());

    header.SetVersion(HTTP_VERSION_1_0);
    header.SetMethod(CHttpAtomList::M_Post);
    // Position 0 means the output starts with this line; the fields behind it are not compared
    // again.
    EXPECT_EQ(0u, header.Flatten().find("M-POST /live/a.m3u8?x=1 HTTP/1.0\r\n"));

    LogCapture log;
    header.SetVersion(HTTP_VERSION_NONE);
    EXPECT_EQ(0u, header.Flatten().find("M-POST /live/a.m3u8?x=1 HTTP/\r\n"));
    EXPECT_EQ(1u, log.Count("Assert failed"));
}

// A POST head must state a length within the limit; other methods need not.
TEST(HttpRequestHeaderMgr, PostHeadIsCheckedAgainstTheContentLimit)
{
    // The limit is inclusive: with the default, 2097152 passes and 2097153 fails, and a length of
    // 10 fails against a limit of 9. A POST without any length is refused with the same log text
    // as one that is too long.
    struct {
        const char* head;
        DWORD max;
        bool ok;
    } const cases[] = {
        {"POST / HTTP/1.1\r\nContent-Length: 2097152\r\n\r\n", CHttpHeaderMgr::kDefaultMaxContentLength, true},
        {"POST / HTTP/1.1\r\nContent-Length: 2097153\r\n\r\n", CHttpHeaderMgr::kDefaultMaxContentLength, false},
        {"POST / HTTP/1.1\r\n\r\n", CHttpHeaderMgr::kDefaultMaxContentLength, false},
        {"POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n", 9, false},
        {"GET / HTTP/1.1\r\n\r\n", CHttpHeaderMgr::kDefaultMaxContentLength, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        LogCapture log;
        CHttpRequestHeaderMgr header;
        header.SetMaxContentLength(c.max);
        std::string head(c.head);
        BOOL ok = TRUE;
        // Cuts the head into lines that keep their CRLF and stops at the first one refused. "GET /
        // HTTP/1.1" is 14 characters, so its lines are bytes 0 to 15 and 16 to 17. Each head in
        // the table must end in CRLF, or find would return npos and end would wrap round.
        for (size_t start = 0; ok && start < head.size();) {
            const size_t end = head.find("\r\n", start) + 2;
            ok = header.ParseLine(head.substr(start, end - start));
            start = end;
        }
        EXPECT_EQ(c.ok, ok != FALSE);
        EXPECT_EQ(c.ok, header.HaveAllHeaders() != FALSE);
        EXPECT_EQ(c.ok ? 0u : 1u, log.Count("content too long! length="));
    }
}

TEST(HttpRequestHeaderMgr, ClearKeepsLimitAndPostCheck)
{
    CHttpRequestHeaderMgr header;
    header.SetMaxContentLength(5);
    ASSERT_TRUE(header.ParseLine("POST / HTTP/1.1\r\n"));
    // Clear drops the method but neither the limit of 5 nor the demand for a length that came with
    // POST, so the GET head below, having no length, is refused at its blank line.
    header.Clear();
    EXPECT_EQ(nullptr, header.GetMethod().get());
    EXPECT_EQ(5u, header.GetMaxContentLength());
    ASSERT_TRUE(header.ParseLine("GET / HTTP/1.1\r\n"));
    EXPECT_FALSE(header.ParseLine("\r\n"));
}

TEST(HttpRequestHeaderMgr, LinesAfterTheHeadAreIgnored)
{
    LogCapture log;
    CHttpRequestHeaderMgr header;
    ASSERT_TRUE(header.ParseLine("GET / HTTP/1.1\r\n"));
    ASSERT_TRUE(header.ParseLine("Host: h\r\n"));
    ASSERT_TRUE(header.ParseLine("\r\n"));
    // A line after the blank one is reported as a success but only logged: Host stays "h".
    EXPECT_TRUE(header.ParseLine("Host: other\r\n"));
    EXPECT_EQ(1u, log.Count("!m_haveAllHeaders"));
    std::string host;
    header.GetHeader(CHttpAtomList::Host, host);
    EXPECT_EQ("h", host);
}

}  // namespace
