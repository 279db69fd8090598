// Answers to 401 and 407 against real peers: Apache with mod_auth_digest and
// mod_auth_basic, tinyproxy with BasicAuth, and scripted python3 peers for
// the timing of a challenge. The host application's part (the credentials
// prompt) runs on the main thread, as in the product.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/connector/get_auth_info.h"
#include "net/connector/proxy_manager.h"
#include "tests/http/apache_peer.h"
#include "tests/http/client_run.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/tinyproxy_peer.h"
#include "tests/support/peer_log.h"
#include "tests/support/temp_folder.h"

namespace {

// Each row is one authentication scheme: what to ask for, an account Apache accepts there, and
// what the prompt and the access log must then show. The tests loop over the rows, so one more
// scheme needs a row and a new look at the totals counted after a loop.
struct ApacheCase
{
    const char* path;
    const char* user;
    const char* realm;
    // How the Authorization value begins in the access log, where it stands right behind the
    // request line. The Digest entry stops at the word username because what follows is not the
    // same for every request.
    const char* scheme;
    const char* content;
};

const ApacheCase kApacheCases[] = {
    {"/digest/file.txt", ApachePeer::kDigestUser, "digest-realm", "Digest username", "digest content"},
    {"/basic/file.txt", ApachePeer::kBasicUser, "basic-realm", "Basic ", "basic content"},
};

class ApacheAuth : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_apache.Running()); }
    // Returns the number of matching lines instead of a yes or no, so a comparison with EXPECT_EQ
    // fails on too many as well as on too few. The log goes in as a callable, which lets
    // LoggedLines read it afresh while lines are still being written.
    size_t Logged(const std::string& part, size_t count)
    {
        return LoggedLines([this] { return m_apache.AccessLog(); }, Holding(part), count).size();
    }

    // Must stay ahead of m_apache, which is built from it: members are destroyed in reverse order,
    // so the folder outlasts the server that uses it.
    TempFolder m_folder;
    ApachePeer m_apache{m_folder};
};

TEST_F(ApacheAuth, TheApplicationsCredentialsAreAccepted)
{
    for (const ApacheCase& c : kApacheCases) {
        SCOPED_TRACE(c.path);
        // Made anew for each case, so m_topics holds only the prompts of this one.
        AppCredentials app(c.user, ApachePeer::kPassword);
        ClientRun run;
        ASSERT_TRUE(run.Fetch(m_apache.Url(c.path), 0, 2));
        // The 401 never reaches the sink, and the single connect shows that the retry used the
        // connection the challenge came on.
        EXPECT_EQ((std::vector<std::string>{"connect 0", "receive 200 " + std::string(c.content)}),
                  run.sink.Events());
        // Asked once, by the server's address and realm.
        EXPECT_EQ(std::vector<std::string>{std::string(CGetAuthInfoByUpperLayer::kRequestTopic) + " " +
                                           m_apache.HostAndPort() + "\n" + c.realm},
                  app.m_topics);
    }
    // One Apache serves the whole test and both cases write to its log, so the total is two: one
    // refused first request for each scheme.
    EXPECT_EQ(2u, Logged("401 GET", 2));
    EXPECT_EQ(1u, Logged("200 GET /digest/file.txt HTTP/1.1 Digest username=", 1));
    // Basic sends the same token for the same account every time, so it can be compared whole,
    // unlike the Digest line above.
    EXPECT_EQ(1u, Logged("200 GET /basic/file.txt HTTP/1.1 Basic Ym9iOnNlY3JldA==", 1));
}

TEST_F(ApacheAuth, RejectedCredentialsAreTriedFourTimesThenTheRequestFails)
{
    for (const ApacheCase& c : kApacheCases) {
        SCOPED_TRACE(c.path);
        AppCredentials app(c.user, "wrong");
        ClientRun run;
        ASSERT_TRUE(run.Fetch(m_apache.Url(c.path), 0, 2));
        // When the attempts are used up the sink gets a disconnect with an error code, not the
        // last 401 as an answer.
        EXPECT_EQ((std::vector<std::string>{"connect 0", "disconnect " + std::to_string(RV_ERROR_PARSE_FAILED)}),
                  run.sink.Events());
        // The constant counts retries only, so the first attempt is added. The application is
        // asked again before each attempt, which makes prompts and requests with credentials equal
        // in number.
        const size_t attempts = 1 + CHttpClient::kAuthRetries;
        EXPECT_EQ(attempts, app.m_topics.size());
        // The scheme in the pattern leaves out the very first request, which carried no
        // credentials, and the path keeps the two cases apart in the shared log.
        EXPECT_EQ(attempts, Logged(std::string(c.path) + " HTTP/1.1 " + c.scheme, attempts));
    }
}

TEST_F(ApacheAuth, ACancelledPromptEndsTheRequest)
{
    // An empty user and password stand for a prompt that was cancelled.
    AppCredentials app("", "");
    ClientRun run;
    ASSERT_TRUE(run.Fetch(m_apache.Url("/basic/file.txt"), 0, 2));
    EXPECT_EQ("disconnect " + std::to_string(RV_ERROR_PARSE_FAILED), run.sink.Events()[1]);
    // Unlike a wrong password, an empty answer is not tried: one prompt, one 401, and no further
    // request.
    EXPECT_EQ(1u, app.m_topics.size());
    EXPECT_EQ(1u, Logged("401 GET", 1));
}

// A getter that answers later: the client waits without a prompt, then
// goes on when the answer arrives on its thread.
class LateGetter : public IGetAuthInfo
{
public:
    // Leaves user and password untouched and only keeps the observer, through which the test later
    // delivers the answer.
    GETTER_RESULT GetAuthInfoBlocked(const std::string& /*request*/, int /*type*/, std::string& /*user*/,
                                     std::string& /*password*/, IObserver* observer) override
    {
        m_observer = observer;
        return GETTER_LATER;
    }
    void InterruptGetAuthInfoBlocked(IObserver* /*observer*/) override {}

    IObserver* m_observer = nullptr;
};

TEST_F(ApacheAuth, ALateDigestAnswerCarriesTheRequestOn)
{
    LateGetter getter;
    CProxyManager::Instance()->SetHttpAuthInfoGetter(&getter);
    ClientRun run;
    ASSERT_TRUE(run.Fetch(m_apache.Url("/digest/file.txt"), 0, 1));
    IObserver* observer = nullptr;
    // The challenge arrives some time after the connect, so the test asks repeatedly whether the
    // getter has been called. It looks at m_observer through Run, the same way it reaches the
    // client.
    ASSERT_TRUE(PumpMainUntil([&] {
        run.Run([&](IHttpClient&) { observer = getter.m_observer; });
        return observer != nullptr;
    }));
    // Still only the connect: an outstanding answer must give the sink neither a response nor a
    // disconnect.
    EXPECT_EQ(1u, run.sink.Count());

    IGetAuthInfo::CObserverBuffer answer;
    answer.m_result = IGetAuthInfo::GETTER_GIVEN;
    answer.m_userName = ApachePeer::kDigestUser;
    answer.m_password = ApachePeer::kPassword;
    run.Run([&](IHttpClient&) { observer->OnObserve(IGetAuthInfo::kLateAnswerTopic, &answer); });
    ASSERT_TRUE(run.WaitEvents(2));
    EXPECT_EQ("receive 200 digest content", run.sink.Events()[1]);
    CProxyManager::Instance()->SetHttpAuthInfoGetter(nullptr);
}

TEST(HttpClientAuth, TinyproxyAsksThenCarriesTheRequest)
{
    TempFolder folder;
    TinyproxyPeer tinyproxy(folder);
    ASSERT_TRUE(tinyproxy.Running());
    HttpScriptPeer origin({{{Answer("HTTP/1.1 200 OK", "", "through")}}});
    ASSERT_TRUE(origin.Running());
    // The test keeps its own reference to the record, because the client's effect on it is checked
    // at the end.
    CSmartPointer<CHttpProxyInfo> proxy(new CHttpProxyInfo());
    proxy->Initialize("127.0.0.1", tinyproxy.Port(), CHttpProxyInfo::HTTP_PROXY);
    AppCredentials app("carol", "s3cret");

    ClientRun run;
    ASSERT_TRUE(run.MakeViaProxy(origin.Url("/x"), proxy.Get()));
    ASSERT_EQ(RV_OK, run.Open());
    // tinyproxy closes after its 407: the request goes again on a new connection.
    ASSERT_TRUE(run.WaitEvents(3));
    // tinyproxy may close after the answer too.
    const std::vector<std::string> events = run.sink.Events();
    EXPECT_EQ((std::vector<std::string>{"connect 0", "connect 0", "receive 200 through"}),
              std::vector<std::string>(events.begin(), events.begin() + 3));
    EXPECT_EQ(std::vector<std::string>{std::string(CGetAuthInfoByUpperLayer::kRequestTopic) + " 127.0.0.1:" +
                                       std::to_string(tinyproxy.Port()) + "\nTinyproxy"},
              app.m_topics);
    // rfind with position 0 gives 0 only if the text stands at the very start. The origin sees the
    // plain path, while tinyproxy was asked with the absolute address.
    EXPECT_EQ(0u, origin.NextRequest().rfind("GET /x HTTP/1.1\r\n", 0));
    const std::string request = "GET " + origin.Url("/x") + " HTTP/1.1";
    // Two lines for the same request: the one refused with 407 and the one carried to the origin.
    EXPECT_EQ(2u, LoggedLines([&] { return tinyproxy.Log(); }, Holding(request), 2).size());
    // The credentials and the scheme that worked are stored in the proxy record itself.
    EXPECT_EQ("carol", proxy->GetUserName());
    EXPECT_EQ("Basic", proxy->GetAuthScheme());
}

// A 407 whose head arrives in two pieces is answered once the challenge
// field is there, and the retry goes over the same connection.
TEST(HttpClientAuth, ProxyChallengeIsReadToTheEndOfItsHead)
{
    // The pause leaves the client with a status line and no challenge yet. Content-Length: 0 then
    // marks the end of the 407 without a close, so the connection can be used again.
    HttpScriptPeer proxy({{{{PeerStep::Send("HTTP/1.1 407 Proxy Authentication Required\r\n"), PeerStep::Pause(300),
                             PeerStep::Send("Proxy-Authenticate: Basic realm=\"split\"\r\nContent-Length: 0\r\n\r\n")},
                            Answer("HTTP/1.1 200 OK", "", "after")}}});
    ASSERT_TRUE(proxy.Running());
    CSmartPointer<CHttpProxyInfo> record(new CHttpProxyInfo());
    record->Initialize("127.0.0.1", proxy.Port(), CHttpProxyInfo::HTTP_PROXY);
    AppCredentials app("dan", "pw");
    ClientRun run;
    // Names under .invalid never resolve, so an answer can only have come through the proxy.
    ASSERT_TRUE(run.MakeViaProxy("http://origin.invalid/", record.Get()));
    ASSERT_EQ(RV_OK, run.Open());
    ASSERT_TRUE(run.WaitEvents(2));
    EXPECT_EQ((std::vector<std::string>{"connect 0", "receive 200 after"}), run.sink.Events());
    // NextRequest hands out the requests in the order they were read, so these two calls must stay
    // in this order: first the bare request, then the one with credentials.
    EXPECT_EQ(std::string::npos, proxy.NextRequest().find("Proxy-Authorization"));
    EXPECT_NE(std::string::npos, proxy.NextRequest().find("Proxy-Authorization: Basic ZGFuOnB3\r\n"));
}

}  // namespace
