/*
 * Checks how a proxy record parses its host and port, prints itself, compares with another record
 * and reacts to a refused initialization. Most records come from MakeProxy, which expects
 * initialization to succeed. The last test shares one record between two threads that set and read
 * its credentials.
 */
#include "net/connector/http_proxy_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/smart_pointer.h"

namespace {

CSmartPointer<CHttpProxyInfo> MakeProxy(const std::string& hostAndPort, CHttpProxyInfo::PROXY_TYPE type)
{
    CSmartPointer<CHttpProxyInfo> proxy(new CHttpProxyInfo());
    // A failure here is recorded but does not stop the test, as a fatal gtest assertion cannot be
    // used in a function that returns a value.
    EXPECT_EQ(RV_OK, proxy->Initialize(hostAndPort, type));
    return proxy;
}

TEST(HttpProxyInfo, PrintsByTypeWithDefaultPorts)
{
    // Without a port, SOCKS types get 1080 and the others 80, HTTPS included. The text leaves out
    // the port usual for the printed scheme, so HTTPS shows 80 but hides 443. Ports are kept in 16
    // bits: 65616 - 65536 = 80.
    struct {
        const char* hostAndPort;
        CHttpProxyInfo::PROXY_TYPE type;
        WORD port;
        const char* spec;
    } const cases[] = {
        {"10.0.0.1", CHttpProxyInfo::SOCK5_PROXY, 1080, "socks://10.0.0.1"},
        {"10.0.0.1", CHttpProxyInfo::SOCK4_PROXY, 1080, "socks://10.0.0.1"},
        {"10.0.0.1:3128", CHttpProxyInfo::HTTP_PROXY, 3128, "http://10.0.0.1:3128"},
        {"  proxy  ", CHttpProxyInfo::HTTP_PROXY, 80, "http://proxy"},
        {"proxy", CHttpProxyInfo::HTTPS_PROXY, 80, "https://proxy:80"},
        {"proxy:443", CHttpProxyInfo::HTTPS_PROXY, 443, "https://proxy"},
        {"proxy:65616", CHttpProxyInfo::SOCK5_PROXY, 80, "socks://proxy:80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostAndPort);
        CSmartPointer<CHttpProxyInfo> proxy = MakeProxy(c.hostAndPort, c.type);
        EXPECT_EQ(c.port, proxy->GetPort());
        EXPECT_EQ(c.type, proxy->GetProxyType());
        EXPECT_EQ(c.spec, proxy->GetAsciiSpec());
    }
}

TEST(HttpProxyInfo, EqualComparesHostAndPortOnly)
{
    CSmartPointer<CHttpProxyInfo> http = MakeProxy("proxy:8080", CHttpProxyInfo::HTTP_PROXY);
    CSmartPointer<CHttpProxyInfo> socks = MakeProxy("proxy:8080", CHttpProxyInfo::SOCK5_PROXY);
    CSmartPointer<CHttpProxyInfo> upper = MakeProxy("Proxy:8080", CHttpProxyInfo::HTTP_PROXY);
    CSmartPointer<CHttpProxyInfo> otherPort = MakeProxy("proxy:8081", CHttpProxyInfo::HTTP_PROXY);
    socks->SetUserName("u");
    // The two differ in type and user name, yet count as equal; the host comparison below is
    // case-sensitive.
    EXPECT_TRUE(http->Equal(*socks.Get()));
    EXPECT_TRUE(http->Equal(*http.Get()));
    EXPECT_FALSE(http->Equal(*upper.Get()));
    EXPECT_FALSE(http->Equal(*otherPort.Get()));
}

TEST(HttpProxyInfo, EmptyHostIsRefusedAndKeepsTheRest)
{
    CSmartPointer<CHttpProxyInfo> proxy = MakeProxy("proxy:3128", CHttpProxyInfo::SOCK4_PROXY);
    proxy->SetAuthScheme("Basic");
    // A refused call still empties the host name, while port, type and scheme keep their earlier
    // values.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, proxy->Initialize("", 8080, CHttpProxyInfo::HTTP_PROXY));
    EXPECT_EQ("", proxy->GetHostName());
    EXPECT_EQ(3128, proxy->GetPort());
    EXPECT_EQ(CHttpProxyInfo::SOCK4_PROXY, proxy->GetProxyType());
    EXPECT_EQ("Basic", proxy->GetAuthScheme());

    EXPECT_EQ(RV_OK, proxy->Initialize("p", 1, CHttpProxyInfo::HTTP_PROXY));
    // A successful call, by contrast, clears the authentication scheme, so it has to be set after
    // Initialize.
    EXPECT_EQ("", proxy->GetAuthScheme());
    CHttpProxyInfo* unknown = new CHttpProxyInfo();
    // This reference is held by hand and given back at the end, after the last use of the record.
    unknown->AddReference();
    unknown->Initialize("p", 1, static_cast<CHttpProxyInfo::PROXY_TYPE>(9));
    EXPECT_EQ("", unknown->GetAsciiSpec());
    unknown->ReleaseReference();
}

// The proxy manager, connectors and clients share a record across threads.
TEST(HttpProxyInfo, CredentialsReadWhileWrittenOnAnotherThread)
{
    CSmartPointer<CHttpProxyInfo> proxy = MakeProxy("proxy:3128", CHttpProxyInfo::HTTP_PROXY);
    const std::string longName(200, 'n');
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Switching between 1 and 200 characters changes the string's size on each write, so a
            // read overlapping a write could show a mixed value.
            proxy->SetUserName(i % 2 ? longName : "u");
            proxy->SetPasswd(i % 2 ? "secret" : std::string(300, 'p'));
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string name = proxy->GetUserName();
        // Empty is allowed because the reader may run before the first write.
        EXPECT_TRUE(name.empty() || name == "u" || name == longName);
        proxy->GetPasswd();
    }
    // The thread must be joined before the record and longName, which it uses by reference, go out
    // of scope.
    writer.join();
}

}  // namespace
