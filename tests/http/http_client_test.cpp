// The client connection against real peers on loopback: the exact request
// bytes a scripted python3 peer reads, nginx's redirects, and bodies that
// end with the connection.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "http/http_base.h"
#include "http/http_manager.h"
#include "tests/http/client_run.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string kAgent = "User-Agent: Mozilla/5.0 (Linux; U; Android 4.4.4; zh-cn; MI NOTE LTE Build/KTU84P)\r\n";

std::string HostOf(const HttpScriptPeer& peer, size_t index = 0)
{
    return "Host: 127.0.0.1:" + std::to_string(peer.Port(index)) + "\r\n";
}

TEST(HttpClient, RequestHeadsOnTheWire)
{
    const PeerReply ok = Answer("HTTP/1.1 200 OK", "", "ok");
    HttpScriptPeer peer({{{ok, ok, ok, ok}}, {{ok}, "127.0.3.17", 80}});
    ASSERT_TRUE(peer.Running());
    const std::string host = HostOf(peer);
    struct {
        std::string url;
        std::function<void(IHttpClient&)> setup;
        std::string body;
        std::string request;
    } const cases[] = {
        {peer.Url("/a/b?x=1"), nullptr, "",
         "GET /a/b?x=1 HTTP/1.1\r\n" + host + "Accept: */*\r\n" + kAgent +
             "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n"},
        {"http://127.0.3.17/default-port", nullptr, "",
         "GET /default-port HTTP/1.1\r\nHost: 127.0.3.17\r\nAccept: */*\r\n" + kAgent +
             "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n"},
        // A method in any case goes out in the table's spelling; extra fields
        // follow the fixed ones.
        {peer.Url("/form"),
         [](IHttpClient& client) {
             EXPECT_EQ(RV_OK, client.SetRequestMethod("post"));
             EXPECT_EQ(RV_OK, client.SetOrAddRequestHeader("X-Test", "1"));
         },
         "abc",
         "POST /form HTTP/1.1\r\n" + host + "Accept: */*\r\n" + kAgent +
             "X-Test: 1\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc"},
        // Setting the method cuts the fragment; a path given later keeps it.
        {peer.Url("/page#part"), [](IHttpClient& client) { client.SetRequestMethod("GET"); }, "",
         "GET /page HTTP/1.1\r\n" + host + "Accept: */*\r\n" + kAgent +
             "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n"},
        {peer.Url("/page"), [](IHttpClient& client) { client.SetPath("/other#kept"); }, "",
         "GET /other#kept HTTP/1.1\r\n" + host + "Accept: */*\r\n" + kAgent +
             "Connection: keep-alive\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        ClientRun run(c.body);
        ASSERT_TRUE(run.Make(c.url, 0));
        if (c.setup) {
            run.Run(c.setup);
        }
        ASSERT_EQ(RV_OK, run.Open());
        EXPECT_EQ(c.request, peer.NextRequest());
        ASSERT_TRUE(run.WaitEvents(2));
        EXPECT_EQ((std::vector<std::string>{"connect 0", "receive 200 ok"}), run.sink.Events());
    }
}

TEST(HttpClient, ThroughAProxyTheTargetIsAbsolute)
{
    HttpScriptPeer proxy({{{Answer("HTTP/1.1 200 OK", "", "via")}}});
    ASSERT_TRUE(proxy.Running());
    CSmartPointer<CHttpProxyInfo> record(new CHttpProxyInfo());
    record->Initialize("127.0.0.1", proxy.Port(), CHttpProxyInfo::HTTP_PROXY);
    ClientRun run;
    ASSERT_TRUE(run.MakeViaProxy("http://origin.invalid:8081/x?y=1", record.Get()));
    ASSERT_EQ(RV_OK, run.Open());
    EXPECT_EQ("GET http://origin.invalid:8081/x?y=1 HTTP/1.1\r\nHost: origin.invalid:8081\r\nAccept: */*\r\n" +
                  kAgent + "Proxy-Connection: keep-alive\r\nContent-Length: 0\r\n\r\n",
              proxy.NextRequest());
    ASSERT_TRUE(run.WaitEvents(2));
    EXPECT_EQ("receive 200 via", run.sink.Events()[1]);
}

TEST(HttpClient, HeadAnswersEndWithTheirHead)
{
    // The length names the body a GET would get; none follows.
    HttpScriptPeer peer({{{{PeerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")}}}});
    ASSERT_TRUE(peer.Running());
    ClientRun run;
    ASSERT_TRUE(run.Make(peer.Url("/h"), 0));
    run.Run([](IHttpClient& client) { EXPECT_EQ(RV_OK, client.SetRequestMethod("head")); });
    ASSERT_EQ(RV_OK, run.Open());
    EXPECT_EQ(0u, peer.NextRequest().rfind("HEAD /h HTTP/1.1\r\n", 0));
    ASSERT_TRUE(run.WaitEvents(2));
    EXPECT_EQ("receive 200 ", run.sink.Events()[1]);
    BYTE noBody = 0;
    run.Run([&](IHttpClient& client) { client.GetOption(HTTP_OPT_NO_BODY, &noBody); });
    EXPECT_EQ(1, noBody);
}

TEST(HttpClient, BodyWithoutLengthArrivesWhenTheServerCloses)
{
    HttpScriptPeer peer({{{{PeerStep::Send("HTTP/1.0 200 OK\r\n\r\nfirst part, "), PeerStep::Pause(200),
                            PeerStep::Send("ended by the close"), PeerStep::Close()}}}});
    ASSERT_TRUE(peer.Running());
    ClientRun run;
    ASSERT_TRUE(run.Fetch(peer.Url("/stream"), 0, 3));
    const std::vector<std::string> events = run.sink.Events();
    EXPECT_EQ("receive 200 first part, ended by the close", events[1]);
    EXPECT_EQ(0u, events[2].rfind("disconnect ", 0));
}

class HttpClientRedirect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteWholeFile(m_folder / "www/target.txt", "the target");
        ASSERT_TRUE(m_nginx.Running());
    }
    TempFolder m_folder;
    NginxPeer m_nginx{m_folder, "        location = /old { return 302 /target.txt; }\n"
                                "        location = /loop { return 302 /loop; }\n"};
};

TEST_F(HttpClientRedirect, FollowsToTheTargetOnANewConnection)
{
    ClientRun run;
    ASSERT_TRUE(run.Fetch(m_nginx.Url("/old"), 0, 3));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "connect 0", "receive 200 the target"}), run.sink.Events());
    EXPECT_EQ((std::vector<std::string>{"302 /old", "200 /target.txt"}), m_nginx.Requests(2));
}

TEST_F(HttpClientRedirect, ALoopEndsAfterTheLimit)
{
    ClientRun run;
    ASSERT_TRUE(run.Fetch(m_nginx.Url("/loop"), 0, CHttpClient::kMaxRedirects + 2));
    const std::vector<std::string> events = run.sink.Events();
    EXPECT_EQ("disconnect " + std::to_string(RV_ERROR_PARSE_FAILED), events.back());
    EXPECT_EQ(CHttpClient::kMaxRedirects + 1, events.size() - 1);
    EXPECT_EQ(CHttpClient::kMaxRedirects + 1, m_nginx.Requests(CHttpClient::kMaxRedirects + 1).size());
}

// A server's credentials stay with that server: after a redirect to another
// one the request goes out without them, and straight to the new server.
TEST(HttpClient, RedirectToAnotherServerDropsTheCredentials)
{
    HttpScriptPeer peer({{{Answer("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Basic realm=\"first\"\r\n", ""),
                           Answer("HTTP/1.1 302 Found", "Location: http://127.0.0.1:{port2}/next\r\n", "")}},
                         {{Answer("HTTP/1.1 200 OK", "", "second")}}});
    ASSERT_TRUE(peer.Running());
    AppCredentials app("ann", "pw");
    ClientRun run;
    ASSERT_TRUE(run.Fetch(peer.Url("/first"), 0, 3));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "connect 0", "receive 200 second"}), run.sink.Events());

    EXPECT_EQ(std::string::npos, peer.NextRequest().find("Authorization"));
    EXPECT_NE(std::string::npos, peer.NextRequest().find("Authorization: Basic YW5uOnB3\r\n"));
    unsigned short port = 0;
    const std::string redirected = peer.NextRequest(&port);
    EXPECT_EQ(peer.Port(1), port);
    EXPECT_EQ("GET /next HTTP/1.1\r\n" + HostOf(peer, 1) + "Accept: */*\r\n" + kAgent +
                  "Connection: keep-alive, keep-alive\r\nContent-Length: 0\r\n\r\n",
              redirected);
    EXPECT_EQ(std::vector<std::string>{"HttpAuthInfoGetterByUpperLayer_g 127.0.0.1:" + std::to_string(peer.Port()) +
                                       "\nfirst"},
              app.m_topics);
}

}  // namespace
