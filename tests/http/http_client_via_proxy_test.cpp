// The client that falls back on the proxies: the direct attempt first, then
// the proxy manager's records in turn, against scripted python3 peers.
#include "http/http_client_via_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/connector/get_proxy_info_from_upper_layer.h"
#include "net/connector/proxy_manager.h"
#include "tests/http/client_run.h"
#include "tests/http/http_script_peer.h"
#include "tests/net/list_getter.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/fresh_process.h"

namespace {

std::string Dead()
{
    return "127.0.0.1:" + std::to_string(FreeLoopbackPort());
}

class HttpClientViaProxy : public ::testing::Test
{
protected:
    // The proxy manager's getters, records and application proxy are the
    // process's for its life: a test that sets any of them runs in a fresh
    // process, with a proxy peer of its own that goes before the process.
    template <class Body>
    void InFreshProcess(Body body)
    {
        RunInFreshProcess({}, [&] {
            HttpScriptPeer proxy{{{{Answer("HTTP/1.1 200 OK", "", "by proxy")}}}};
            ASSERT_TRUE(proxy.Running());
            m_proxy = &proxy;
            body();
            m_proxy = nullptr;
        });
    }
    // The manager holds the getter from then on.
    void UseGetter(ListGetter* getter) { CProxyManager::Instance()->SetGetter(1, getter, "test"); }
    std::string ProxyText() const { return "127.0.0.1:" + std::to_string(m_proxy->Port()); }
    // Opens a client for url, runs `meanwhile`, and expects the answer to
    // come from the proxy, which read the request in the absolute form.
    void ExpectTheProxyAnswers(const std::string& url, const std::function<void(ClientRun&)>& meanwhile = nullptr)
    {
        ClientRun run;
        ASSERT_TRUE(run.Make(url, CHttpManager::FLAG_VIA_PROXY));
        ASSERT_EQ(RV_OK, run.Open());
        if (meanwhile) {
            meanwhile(run);
        }
        ASSERT_TRUE(run.WaitEvents(2));
        EXPECT_EQ((std::vector<std::string>{"connect 0", "receive 200 by proxy"}), run.sink.Events());
        const std::string request = m_proxy->NextRequest();
        EXPECT_EQ(0u, request.rfind("GET " + url + " HTTP/1.1\r\n", 0)) << request;
        EXPECT_NE(std::string::npos, request.find("\r\nProxy-Connection: keep-alive"));
    }

    HttpScriptPeer* m_proxy = nullptr;
};

TEST_F(HttpClientViaProxy, AServerThatAnswersNeedsNoProxy)
{
    InFreshProcess([&] {
        HttpScriptPeer origin({{{Answer("HTTP/1.1 200 OK", "", "direct")}}});
        ASSERT_TRUE(origin.Running());
        CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp(ProxyText());
        ClientRun run;
        ASSERT_TRUE(run.Fetch(origin.Url("/"), CHttpManager::FLAG_VIA_PROXY, 2));
        EXPECT_EQ((std::vector<std::string>{"connect 0", "receive 200 direct"}), run.sink.Events());
        EXPECT_EQ("", m_proxy->NextRequest(nullptr, 300));
    });
}

TEST_F(HttpClientViaProxy, AFailedDirectConnectMovesOnToTheApplicationsProxy)
{
    InFreshProcess([&] {
        CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp(ProxyText());
        ExpectTheProxyAnswers("http://" + Dead() + "/x");
    });
}

TEST_F(HttpClientViaProxy, ADirectConnectThatHangsGivesWayToTheProxy)
{
    InFreshProcess([&] {
        PythonPeer stalled(kStalledListenerScript);
        const std::string url = "http://127.0.0.1:" + stalled.ReadLine() + "/slow";
        CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp(ProxyText());
        ExpectTheProxyAnswers(url, [](ClientRun& run) {
            EXPECT_FALSE(run.WaitEvents(1, std::chrono::milliseconds(300)));
            // What the guard timer does after its minute.
            run.Run([](IHttpClient& client) { dynamic_cast<CHttpClientViaProxy&>(client).OnTimer(nullptr); });
        });
    });
}

TEST_F(HttpClientViaProxy, ProxiesAreTriedInTurnUntilOneConnects)
{
    InFreshProcess([&] {
        UseGetter(ListGetter::FromTexts({Dead(), ProxyText()}));
        ExpectTheProxyAnswers("http://" + Dead() + "/y");
    });
}

TEST_F(HttpClientViaProxy, WhenEveryRouteFailsTheSinkHearsOnce)
{
    InFreshProcess([&] {
        const std::string dead = Dead();
        struct {
            const char* name;
            std::function<void()> configure;
            int outcome;
        } const cases[] = {
            // The manager is out of records and rewinds them.
            {"two dead proxies", [&] { UseGetter(ListGetter::FromTexts({Dead(), Dead()})); }, RV_ERROR_NOT_FOUND},
            // A source that keeps handing out the dead proxy has nothing else.
            {"the same proxy again",
             [&] {
                 UseGetter(nullptr);
                 CGetProxyInfoFromUpperLayer::Instance()->SetServerHttp(dead);
             },
             RV_ERROR_FAILURE},
            // Last: the application proxy, once set, stays.
            {"a dead application proxy",
             [&] { CProxyManager::Instance()->SetApplicationProxy("127.0.0.1", 1, "", ""); }, RV_ERROR_FAILURE},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            c.configure();
            ClientRun run;
            ASSERT_TRUE(run.Fetch("http://" + Dead() + "/", CHttpManager::FLAG_VIA_PROXY, 1));
            EXPECT_FALSE(run.WaitEvents(2, std::chrono::milliseconds(300)));
            EXPECT_EQ(std::vector<std::string>{"connect " + std::to_string(c.outcome)}, run.sink.Events());
        }
    });
}

TEST_F(HttpClientViaProxy, APendingSourceIsWaitedFor)
{
    InFreshProcess([&] {
        UseGetter(ListGetter::FromTexts({ProxyText()}, true));
        ExpectTheProxyAnswers("http://" + Dead() + "/z", [](ClientRun& run) {
            EXPECT_FALSE(run.WaitEvents(1, std::chrono::milliseconds(300)));
            // The source announces its records; the manager tells the waiting client.
            run.Run([](IHttpClient&) { CProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr); });
        });
    });
}

// A connection the client makes again by itself carries the request (and
// its body) without a second OnConnect.
TEST_F(HttpClientViaProxy, ARedirectResendsTheRequestItself)
{
    HttpScriptPeer origin({{{Answer("HTTP/1.1 302 Found", "Location: http://127.0.0.1:{port1}/b\r\n", ""),
                             Answer("HTTP/1.1 200 OK", "", "moved")}}});
    ASSERT_TRUE(origin.Running());
    ClientRun run("data");
    ASSERT_TRUE(run.Make(origin.Url("/a"), CHttpManager::FLAG_VIA_PROXY));
    run.Run([](IHttpClient& client) { client.SetRequestMethod("POST"); });
    ASSERT_EQ(RV_OK, run.Open());
    ASSERT_TRUE(run.WaitEvents(2));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "receive 200 moved"}), run.sink.Events());
    EXPECT_EQ(0u, origin.NextRequest().rfind("POST /a HTTP/1.1\r\n", 0));
    const std::string second = origin.NextRequest();
    EXPECT_EQ(0u, second.rfind("POST /b HTTP/1.1\r\n", 0));
    EXPECT_EQ("\r\n\r\ndata", second.substr(second.size() - 8));
}

}  // namespace
