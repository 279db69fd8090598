/*
 * Checks the objects that the shared manager hands out: parsed URLs, and clients whose class
 * follows from the proxy flag and the scheme. Each object comes with one reference that belongs to
 * the caller, who must release it. Clients are created and released inside a task thread, because
 * their deletion needs that thread's timer pass.
 */
#include "http/http_manager.h"

#include <gtest/gtest.h>

#include "base/smart_pointer.h"
#include "http/http_client_via_proxy.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"

namespace {

TEST(HttpManager, UrlHandsOutAParsedUrlWithTheCallersReference)
{
    CSmartPointer<CHttpUrl> url;
    ASSERT_EQ(RV_OK, CHttpManager::Instance()->Url(url.ParaOut(), "http://proxy.test:3128/x"));
    ASSERT_NE(nullptr, url.Get());
    // A count of one shows that the manager keeps no reference, so the smart pointer's release is
    // the last.
    EXPECT_EQ(1u, url->GetReference());
    EXPECT_EQ("proxy.test:3128", url->GetNameAndPort(FALSE));
    EXPECT_EQ(CHttpManager::Instance(), CHttpManager::Instance());
}

TEST(HttpManager, UrlRefusesWhatTheUrlRejects)
{
    CHttpUrl* url = nullptr;
    EXPECT_EQ(RV_ERROR_FAILURE, CHttpManager::Instance()->Url(url, "ftp://host/p"));
    // On failure the output pointer is left null, so the caller has nothing to release.
    EXPECT_EQ(nullptr, url);
}

TEST(HttpManager, ClientPicksTheConnectionByFlagAndScheme)
{
    // The flag alone is not enough: only a plain http address with the flag gets the class that
    // goes through proxies. The names end in ".invalid", which is reserved and never resolves.
    struct {
        const char* url;
        DWORD flag;
        bool viaProxies;
    } const cases[] = {
        {"http://host.invalid/p", CHttpManager::FLAG_VIA_PROXY, true},
        // The URL keeps its scheme in lower case.
        {"HTTP://host.invalid/p", CHttpManager::FLAG_VIA_PROXY, true},
        {"https://host.invalid/p", CHttpManager::FLAG_VIA_PROXY, false},
        {"http://host.invalid/p", 0, false},
    };
    // Clients are deleted from the timer pass of the thread that releases them.
    TaskThread thread;
    thread.Run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            CSmartPointer<CHttpUrl> url;
            ASSERT_EQ(RV_OK, CHttpManager::Instance()->Url(url.ParaOut(), c.url));
            IHttpClient* client = nullptr;
            ASSERT_EQ(RV_OK, CHttpManager::Instance()->Client(client, url.Get(), c.flag));
            EXPECT_EQ(c.viaProxies, dynamic_cast<CHttpClientViaProxy*>(client) != nullptr);
            EXPECT_EQ(1u, dynamic_cast<CHttpClient&>(*client).GetReference());
            // Client fills a raw pointer, so its one reference has to be given back by hand.
            client->ReleaseReference();
        }
        IHttpClient* none = nullptr;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, CHttpManager::Instance()->Client(none, nullptr, 0));
        EXPECT_EQ(nullptr, none);

        CSmartPointer<CHttpUrl> url;
        CHttpManager::Instance()->Url(url.ParaOut(), "http://host.invalid/p");
        CSmartPointer<CHttpProxyInfo> proxy(new CHttpProxyInfo());
        proxy->Initialize("proxy.invalid:3128", CHttpProxyInfo::HTTP_PROXY);
        IHttpClient* bound = nullptr;
        // With a proxy given by the caller the result is an ordinary client bound to that proxy.
        // Its SPN shows the binding: it names the proxy's host, without the port, and not the host
        // of the URL.
        ASSERT_EQ(RV_OK, CHttpManager::Instance()->CreateHttpClientViaProxy(bound, url.Get(), proxy.Get()));
        EXPECT_EQ(nullptr, dynamic_cast<CHttpClientViaProxy*>(bound));
        std::string spn;
        dynamic_cast<CHttpClient&>(*bound).GetSPN(spn);
        EXPECT_EQ("HTTP/proxy.invalid", spn);
        bound->ReleaseReference();
    });
}

}  // namespace
