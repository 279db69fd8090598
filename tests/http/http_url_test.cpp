#include "http/http_url.h"

#include <gtest/gtest.h>

#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"

namespace {

struct UrlCase
{
    const char* address;
    bool ok;
    const char* scheme;
    const char* host;
    WORD port;
    const char* path;
    const char* spec;
    const char* specNoPath;
};

const UrlCase kUrlCases[] = {
    {"HTTP://MyHost/A", true, "http", "MyHost", 80, "/A", "http://MyHost/A", "http://MyHost"},
    {"http://host:8080", true, "http", "host", 8080, "/", "http://host:8080/", "http://host:8080"},
    {"http://host?x=1", true, "http", "host?x=1", 80, "/", "http://host?x=1/", "http://host?x=1"},
    {"http://host/p?q=1#f", true, "http", "host", 80, "/p?q=1#f", "http://host/p?q=1#f", "http://host"},
    {"http://host:/x", true, "http", "host", 80, "/x", "http://host/x", "http://host"},
    {"http://host:abc/x", true, "http", "host", 80, "/x", "http://host/x", "http://host"},
    {"http://host:65616/", true, "http", "host", 80, "/", "http://host/", "http://host"},
    {"https://h", true, "https", "h", 443, "/", "https://h/", "https://h"},
    {"https://h:80/x", true, "https", "h", 80, "/x", "https://h:80/x", "https://h:80"},
    {"   http://h/x ", true, "http", "h", 80, "/x ", "http://h/x ", "http://h"},
    {"file:///sdcard/a.flv", true, "file", "", 0, "/sdcard/a.flv", "file:///sdcard/a.flv", "file://"},
    {"file://dir/a.flv", true, "file", "", 0, "/a.flv", "file:///a.flv", "file://"},
    {"file://a.flv", true, "file", "", 0, "a.flv", "file:///a.flv", "file://"},
    {"http:///x", false, "", "", 0, "", "", ""},
    {"http://:8080/x", false, "", "", 0, "", "", ""},
    {"http://", false, "", "", 0, "", "", ""},
    {"ftp://host/p", false, "", "", 0, "", "", ""},
    {"", false, "", "", 0, "", "", ""},
    {"    ", false, "", "", 0, "", "", ""},
};

TEST(HttpUrl, ParsesAddressesAsOneTable)
{
    for (const UrlCase& c : kUrlCases) {
        SCOPED_TRACE(c.address);
        CHttpUrl url;
        ASSERT_EQ(c.ok, url.Initialize(c.address) != FALSE);
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(c.scheme, url.GetScheme());
        EXPECT_EQ(c.host, url.GetHostName());
        EXPECT_EQ(c.port, url.GetPort());
        EXPECT_EQ(c.path, url.GetPath());
        EXPECT_EQ(c.spec, url.GetAsciiSpec());
        EXPECT_EQ(c.specNoPath, url.GetAsciiSpecNoPath());
    }
}

TEST(HttpUrl, LogsOnlyUnknownSchemes)
{
    LogCapture log;
    CHttpUrl url;
    EXPECT_FALSE(url.Initialize("ftp://host/p"));
    EXPECT_EQ(1u, log.Count("WRONG URL=ftp://host/p"));
    log.Clear();
    CHttpUrl blank;
    EXPECT_FALSE(blank.Initialize("   "));
    EXPECT_EQ(0u, log.Count("WRONG URL"));
}

TEST(HttpUrl, LogLinesMaskCredentialsAndQueries)
{
    LogCapture log;
    CHttpUrl rtmp;
    EXPECT_FALSE(rtmp.Initialize("rtmp://h/app?userid=1&userappdata=Zq7secret"));
    EXPECT_EQ(1u, log.Count("WRONG URL=rtmp://h/app?***"));
    CHttpUrl withUser;
    withUser.Initialize("http://alice:Zq7secret@host:8080/x?y=Zq7secret");
    EXPECT_EQ(1u, log.Count("inAddrAndPort=***@host:8080"));
    CHttpUrl atInPath;
    EXPECT_TRUE(atInPath.Initialize("http://host/a@b"));
    EXPECT_EQ(1u, log.Count("inAddrAndPort=host"));
    EXPECT_EQ(0u, log.Count("Zq7secret"));
}

TEST(HttpUrl, NameAndPortPrintsDefaultPortOnlyWhenAsked)
{
    CHttpUrl url;
    ASSERT_TRUE(url.Initialize("http://host/x"));
    EXPECT_EQ("host:80", url.GetNameAndPort(TRUE));
    EXPECT_EQ("host", url.GetNameAndPort(FALSE));
}

TEST(HttpUrl, SettersRebuildThePrintedForm)
{
    CHttpUrl url;
    ASSERT_TRUE(url.Initialize("http://host/a"));
    const std::string& spec = url.GetAsciiSpec();
    EXPECT_EQ("http://host/a", spec);

    url.SetPath("");
    EXPECT_EQ("http://host/", url.GetAsciiSpec());
    url.SetPath("b");
    EXPECT_EQ("http://host/b", url.GetAsciiSpec());
    url.SetPort(8080);
    EXPECT_EQ("http://host:8080/b", url.GetAsciiSpec());
    EXPECT_EQ("http://host:8080", url.GetAsciiSpecNoPath());
    url.SetPort(0);
    EXPECT_EQ(80, url.GetPort());
    EXPECT_TRUE(url.SetNameAndPort("other:81"));
    EXPECT_EQ("http://other:81/b", url.GetAsciiSpec());
    EXPECT_FALSE(url.SetNameAndPort(":82"));
    EXPECT_EQ(82, url.GetPort());
}

TEST(HttpUrl, CountedCopiesDieWithTheLastReference)
{
    CSmartPointer<CHttpUrl> url(new CHttpUrl());
    ASSERT_TRUE(url->Initialize("http://host/"));
    CSmartPointer<CHttpUrl> second(url);
    EXPECT_EQ(2u, url->GetReference());
}

}  // namespace
