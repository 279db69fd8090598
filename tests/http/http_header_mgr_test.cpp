/*
 * Checks how the header store takes fields in and gives them back: which repeated names are joined
 * and which replaced, how a field line is split, and how the length becomes a number. The tests
 * fill a store through SetHeader or ParseHeaderLine and read it through GetHeader,
 * GetContentLength or Flatten, which prints the fields in the order they were first set. Refused
 * first lines are checked by their log messages.
 */
#include "http/http_header_mgr.h"

#include <gtest/gtest.h>

#include "http/http_atom_list.h"
#include "tests/support/log_capture.h"

namespace {

TEST(HttpHeaderMgr, MergesRepeatedFieldsByName)
{
    CHttpHeaderMgr header;
    header.SetHeader(CHttpAtomList::Accept, "text/html", TRUE);
    // The blanks around the new value are dropped before it is joined with ", ", which gives
    // "text/html, a/b".
    header.SetHeader(CHttpAtomList::Accept, " a/b ", TRUE);
    header.SetHeader(CHttpAtomList::Host, "one", TRUE);
    // Host can hold one value only, so the second call replaces the first instead of being joined
    // to it.
    header.SetHeader(CHttpAtomList::Host, "two", TRUE);
    header.SetHeader(CHttpAtomList::Set_Cookie, "a=1", TRUE);
    // Cookies are joined by a line feed, since a comma can be part of a cookie, as in an Expires
    // date.
    header.SetHeader(CHttpAtomList::Set_Cookie, "b=2", TRUE);
    header.SetHeader(CHttpAtomList::Server, "kept", TRUE);
    // With FALSE as the last argument a value already stored wins over the new one.
    header.SetHeader(CHttpAtomList::Server, "ignored", FALSE);
    // A value of blanks alone is kept as it is and not trimmed to nothing, which matters because
    // an empty value removes the field. In the flat text it stands behind the usual blank, so four
    // blanks follow the colon.
    header.SetHeader(CHttpAtomList::Pragma, "   ", TRUE);

    std::string value;
    EXPECT_TRUE(header.GetHeader(CHttpAtomList::Accept, value));
    EXPECT_EQ("text/html, a/b", value);
    EXPECT_TRUE(header.GetHeader(CHttpAtomList::Host, value));
    EXPECT_EQ("two", value);
    EXPECT_TRUE(header.GetHeader(CHttpAtomList::Pragma, value));
    EXPECT_EQ("   ", value);

    std::string flat;
    header.Flatten(flat);
    EXPECT_EQ("Accept: text/html, a/b\r\nHost: two\r\nSet-Cookie: a=1\nb=2\r\nServer: kept\r\nPragma:    \r\n", flat);

    // Setting an empty value deletes the field, even with TRUE, which otherwise joins values.
    header.SetHeader(CHttpAtomList::Accept, "", TRUE);
    EXPECT_FALSE(header.PeekHeader(CHttpAtomList::Accept));
    EXPECT_FALSE(header.GetHeader(CHttpAtomList::Accept, value));
}

TEST(HttpHeaderMgr, OnlyListedNamesAreSingleValued)
{
    EXPECT_FALSE(CHttpHeaderMgr::CanAppendToHeader(CHttpAtomList::Content_Length));
    EXPECT_FALSE(CHttpHeaderMgr::CanAppendToHeader(CHttpAtomList::ETag));
    EXPECT_FALSE(CHttpHeaderMgr::CanAppendToHeader(CHttpAtomList::Proxy_Authorization));
    EXPECT_TRUE(CHttpHeaderMgr::CanAppendToHeader(CHttpAtomList::Accept));
    EXPECT_TRUE(CHttpHeaderMgr::CanAppendToHeader(CHttpAtomList::WWW_Authenticate));
}

TEST(HttpHeaderMgr, ParsesFieldLinesWithEachSeparator)
{
    // raw is everything behind the separator, and stored is the same without blanks at its ends:
    // "Server:  name  " gives "  name  " and "name". A tab behind the colon is not trimmed. The
    // name comes back in the spelling of the atom table, so "content-length" reads as
    // "Content-Length".
    struct {
        const char* line;
        const char* name;
        const char* stored;
        const char* raw;
    } const cases[] = {
        {"X-Token=abc", "X-Token", "abc", "abc"},
        {"Server:  name  ", "Server", "name", "  name  "},
        {"X-Tab:\tv", "X-Tab", "\tv", "\tv"},
        {"X-Space value", "X-Space", "value", "value"},
        {"X-Htab\tvalue", "X-Htab", "value", "value"},
        {"content-length: 12", "Content-Length", "12", " 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CHttpHeaderMgr header;
        CHttpAtom atom;
        std::string raw;
        EXPECT_TRUE(header.ParseHeaderLine(c.line, &atom, &raw));
        EXPECT_STREQ(c.name, atom.get());
        EXPECT_EQ(c.raw, raw);
        std::string value;
        EXPECT_TRUE(header.GetHeader(atom, value));
        EXPECT_EQ(c.stored, value);
    }

    CHttpHeaderMgr header;
    // A line without a separator, or with nothing in front of it, is skipped: the call still
    // reports success, but nothing is stored.
    EXPECT_TRUE(header.ParseHeaderLine("noseparator", nullptr, nullptr));
    EXPECT_TRUE(header.ParseHeaderLine(":leading", nullptr, nullptr));
    std::string flat;
    header.Flatten(flat);
    EXPECT_EQ("", flat);
}

TEST(HttpHeaderMgr, ContentLengthReadsLikeAtoiWithoutWrapping)
{
    // Digits are read up to the first other character. 3000000000 fits 32 bits and comes back as
    // the negative int of the same bits, -1294967296. 4294967301 is 2^32 + 5 and would wrap to 5,
    // so it gives -1, the same answer as for a missing field.
    struct {
        const char* value;
        int length;
    } const cases[] = {
        {"12", 12}, {"12abc", 12}, {"abc", 0}, {"3000000000", static_cast<int>(3000000000u)},
        {"4294967301", -1}, {"-5", -1}, {"99999999999999999999999", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CHttpHeaderMgr header;
        header.SetHeader(CHttpAtomList::Content_Length, c.value, TRUE);
        EXPECT_EQ(c.length, header.GetContentLength());
    }
    CHttpHeaderMgr none;
    EXPECT_EQ(-1, none.GetContentLength());
}

TEST(HttpHeaderMgr, BaseStoreHasNoFirstLine)
{
    LogCapture log;
    CHttpHeaderMgr header;
    // The base store has no first line of its own, so a complete line is refused with an
    // assertion, an empty line with a message, and text without a line end with another.
    EXPECT_FALSE(header.ParseLine("GET / HTTP/1.1\r\n"));
    EXPECT_EQ(1u, log.Count("Assert failed"));
    EXPECT_FALSE(header.ParseLine("\r\n"));
    EXPECT_EQ(1u, log.Count("no first line!,inLine="));
    EXPECT_FALSE(header.ParseLine("x"));
    EXPECT_EQ(1u, log.Count("not a line. line=x"));
}

}  // namespace
