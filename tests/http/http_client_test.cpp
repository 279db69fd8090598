// The client connection against real peers on loopback: the exact request
// bytes a scripted python3 peer reads, nginx's redirects, and bodies that
// end with the connection.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "http/http_base.h"
#include "http/http_manager.h"
#include "tests/http/client_run.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/nginx_peer.h"
#include "tests/support/temp_folder.h"

namespace {

// Compared byte for byte in the expected heads. It carries its own line end, so it can be joined
// between other fields.
const std::string kAgent = "User-Agent: Mozilla/5.0 (Linux; U; Android 4.4.4; zh-cn; MI NOTE LTE Build/KTU84P)\r\n";

// The port is part of the field because these peers do not listen on port 80; index chooses the
// listener when a peer has several.
std::string HostOf(const HttpScriptPeer& peer, size_t index = 0)
{
    return "Host: 127.0.0.1:" + std::to_string(peer.Port(index)) + "\r\n";
}

TEST(HttpClient, RequestHeadsOnTheWire)
{
    const PeerReply ok = Answer("HTTP/1.1 200 OK", "", "ok");
    // The first listener has four replies for the four cases built with peer.Url, so another such
    // case needs another reply. The second sits on port 80, to show that the default port is left
    // out of the Host field.
    HttpScriptPeer peer({{{ok, ok, ok, ok}}, {{ok}, "127.0.3.17", 80}});
    ASSERT_TRUE(peer.Running());
    const std::string host = HostOf(peer);
    struct {
        std::string url;
        // Runs on the client after Make and before Open, while the request can still be changed.
        // It may be null.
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
        // Calling an empty std::function throws, so cases without a setup skip this step.
        if (c.setup) {
            run.Run(c.setup);
        }
        ASSERT_EQ(RV_OK, run.Open());
        // The whole request is compared, so the order and spelling of the fields and the blank
        // line before the body are all fixed here.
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
    // Three things differ from a direct request: the target is the full address, Proxy-Connection
    // takes the place of Connection, and the peer that reads it is not the one named. Host still
    // names the origin with its port, not the proxy.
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
    // Has to come before Open, since the method decides both the request line and how the end of
    // the answer is found.
    run.Run([](IHttpClient& client) { EXPECT_EQ(RV_OK, client.SetRequestMethod("head")); });
    ASSERT_EQ(RV_OK, run.Open());
    EXPECT_EQ(0u, peer.NextRequest().rfind("HEAD /h HTTP/1.1\r\n", 0));
    ASSERT_TRUE(run.WaitEvents(2));
    // The space is the separator before an empty body. A client that waited for the five announced
    // bytes would never deliver this event, since the peer sends none.
    EXPECT_EQ("receive 200 ", run.sink.Events()[1]);
    // Starts at 0, so the check below fails if GetOption leaves it unwritten.
    BYTE noBody = 0;
    run.Run([&](IHttpClient& client) { client.GetOption(HTTP_OPT_NO_BODY, &noBody); });
    EXPECT_EQ(1, noBody);
}

TEST(HttpClient, BodyWithoutLengthArrivesWhenTheServerCloses)
{
    // With no Content-Length only the close marks the end of the body. The pause splits it, so a
    // client that delivered too early would report just "first part, ".
    HttpScriptPeer peer({{{{PeerStep::Send("HTTP/1.0 200 OK\r\n\r\nfirst part, "), PeerStep::Pause(200),
                            PeerStep::Send("ended by the close"), PeerStep::Close()}}}});
    ASSERT_TRUE(peer.Running());
    ClientRun run;
    ASSERT_TRUE(run.Fetch(peer.Url("/stream"), 0, 3));
    const std::vector<std::string> events = run.sink.Events();
    EXPECT_EQ("receive 200 first part, ended by the close", events[1]);
    // Only the kind of event is checked; the code that goes with the disconnect is left open.
    EXPECT_EQ(0u, events[2].rfind("disconnect ", 0));
}

class HttpClientRedirect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server object already exists by now, as members are built before SetUp, but no test
        // asks for the file until SetUp is done.
        WriteWholeFile(m_folder / "www/target.txt", "the target");
        ASSERT_TRUE(m_nginx.Running());
    }
    TempFolder m_folder;
    // Declared after m_folder, which it is built from and must not outlive. Both locations match
    // exactly, so /target.txt is served as a plain file, while /loop always leads back to itself.
    NginxPeer m_nginx{m_folder, "        location = /old { return 302 /target.txt; }\n"
                                "        location = /loop { return 302 /loop; }\n"};
};

TEST_F(HttpClientRedirect, FollowsToTheTargetOnANewConnection)
{
    ClientRun run;
    ASSERT_TRUE(run.Fetch(m_nginx.Url("/old"), 0, 3));
    // The 302 is not reported to the sink; a followed redirect shows only as a second connect.
    EXPECT_EQ((std::vector<std::string>{"connect 0", "connect 0", "receive 200 the target"}), run.sink.Events());
    EXPECT_EQ((std::vector<std::string>{"302 /old", "200 /target.txt"}), m_nginx.Requests(2));
}

// The answer past the last hop allowed is the caller's, with its status.
TEST_F(HttpClientRedirect, ALoopEndsAfterTheLimitWithItsAnswer)
{
    ClientRun run;
    // Each request opens a connection, and the last answer adds one event. With a limit of 5, say,
    // there are 6 requests, hence 6 connects and 7 events in all.
    ASSERT_TRUE(run.Fetch(m_nginx.Url("/loop"), 0, CHttpClient::kMaxRedirects + 2));
    const std::vector<std::string> events = run.sink.Events();
    EXPECT_EQ(0u, events.back().rfind("receive 302 ", 0)) << events.back();
    // Taking off the final answer leaves the connects: the first request plus one for each hop
    // allowed.
    EXPECT_EQ(CHttpClient::kMaxRedirects + 1, events.size() - 1);
    EXPECT_EQ(CHttpClient::kMaxRedirects + 1, m_nginx.Requests(CHttpClient::kMaxRedirects + 1).size());
}

// Whether the client went on, or told the sink what it has: waits for the
// answer after a followed redirect, or for anything past the first connect.
bool Settled(ClientRun& run, size_t followedEvents)
{
    return PumpMainUntil([&] {
        const std::vector<std::string> events = run.sink.Events();
        // A second event other than a connect means the client did not follow, so there is no
        // point in waiting longer. True therefore says only that the outcome is known; the caller
        // must still compare the events to learn which one it was.
        return events.size() >= followedEvents || (events.size() >= 2 && events[1] != "connect 0");
    });
}

// A Location of any form is read at the address asked, as browsers do,
// and the request goes there whole: method, host and target.
TEST(HttpClient, RedirectsOfEveryLocationFormAreFollowed)
{
    const struct {
        const char* status;
        // The relative forms are resolved against /dir/sub/page?x=1. So "target?y=1" replaces page
        // and its query, "../up/x" climbs from /dir/sub/ to /dir/, and "?other" keeps the path and
        // changes only the query. The peer fills in {port1} with the port of its first listener,
        // the one Port(0) returns.
        const char* location;
        const char* method;
        // What the second request line must hold. A fragment is never part of it: "./moved#frag"
        // becomes /dir/sub/moved.
        const char* target;
    } cases[] = {
        {"302 Found", "/ok/target", "GET", "/ok/target"},
        {"301 Moved Permanently", "target?y=1", "GET", "/dir/sub/target?y=1"},
        {"307 Temporary Redirect", "../up/x", "GET", "/dir/up/x"},
        {"302 Found", "?other", "GET", "/dir/sub/page?other"},
        {"302 Found", "./moved#frag", "GET", "/dir/sub/moved"},
        {"302 Found", "//127.0.0.1:{port1}/net", "GET", "/net"},
        {"302 Found", "http://127.0.0.1:{port1}/whole", "GET", "/whole"},
        {"307 Temporary Redirect", "/head-there", "HEAD", "/head-there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        const std::string method = c.method;
        // Both replies belong to one listener, so even the Locations that spell out a host lead
        // back to this peer.
        HttpScriptPeer peer({{{Answer(std::string("HTTP/1.1 ") + c.status, std::string("Location: ") + c.location +
                                                                            "\r\n",
                                      "moved"),
                               // A HEAD's answer names the length a GET would get.
                               method == "HEAD" ? PeerReply{PeerStep::Send(
                                                      "HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n")}
                                                : Answer("HTTP/1.1 200 OK", "", "followed")}}});
        ASSERT_TRUE(peer.Running());
        ClientRun run;
        ASSERT_TRUE(run.Make(peer.Url("/dir/sub/page?x=1"), 0));
        run.Run([&](IHttpClient& client) { EXPECT_EQ(RV_OK, client.SetRequestMethod(method)); });
        ASSERT_EQ(RV_OK, run.Open());
        ASSERT_TRUE(Settled(run, 3));
        // A new connection is made even though every redirect here stays on the same server.
        EXPECT_EQ((std::vector<std::string>{"connect 0", "connect 0",
                                            method == "HEAD" ? "receive 200 " : "receive 200 followed"}),
                  run.sink.Events());
        EXPECT_EQ(0u, peer.NextRequest().rfind(method + " /dir/sub/page?x=1 HTTP/1.1\r\n", 0));
        // Host comes right after the request line, so one comparison covers method, target and
        // host. The method must be the same as in the first request, whatever the redirect status.
        EXPECT_EQ(0u, peer.NextRequest().rfind(method + " " + c.target + " HTTP/1.1\r\n" + HostOf(peer), 0));
    }
}

// A redirect that cannot be followed is the answer: the sink gets it with
// its status and body, and no request goes anywhere else.
TEST(HttpClient, ARedirectThatCannotBeFollowedIsTheAnswer)
{
    const struct {
        const char* name;
        // Holds whole header lines with their line ends, which lets the table tell a missing
        // Location (empty text) from a Location with an empty value.
        const char* fields;
        const char* method;
    } cases[] = {
        {"no Location", "", "GET"},
        {"empty Location", "Location: \r\n", "GET"},
        {"another scheme", "Location: ftp://127.0.0.1/file\r\n", "GET"},
        {"a local file", "Location: file:///etc/hostname\r\n", "GET"},
        {"no host", "Location: http:///nohost\r\n", "GET"},
        {"scheme without slashes", "Location: http:other\r\n", "GET"},
        // A proxy that redirects a tunnel refuses it.
        {"a tunnel", "Location: /elsewhere\r\n", "CONNECT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string method = c.method;
        // The second reply is there to expose a mistake: a client that did go on would be answered
        // with 200, and its request would turn up in the check below.
        HttpScriptPeer peer({{{Answer("HTTP/1.1 302 Found", c.fields, "moved"), Answer("HTTP/1.1 200 OK", "", "")}}});
        ASSERT_TRUE(peer.Running());
        ClientRun run;
        ASSERT_TRUE(run.Make(peer.Url("/dir/page"), 0));
        run.Run([&](IHttpClient& client) { EXPECT_EQ(RV_OK, client.SetRequestMethod(method)); });
        ASSERT_EQ(RV_OK, run.Open());
        ASSERT_TRUE(Settled(run, 2));
        // The answer to CONNECT is its head; the bytes behind it follow.
        EXPECT_EQ(method == "CONNECT" ? "receive 302 " : "receive 302 moved", run.sink.Events()[1]);
        EXPECT_EQ(0u, peer.NextRequest().rfind(method + " ", 0));
        // The only request due was taken by the call above, so anything read here would be a
        // followed redirect. The wait gives such a request time to arrive.
        EXPECT_EQ("", peer.NextRequest(nullptr, 500)) << "went on";
        const std::vector<std::string> events = run.sink.Events();
        // Counts the connects instead of comparing the whole list, because further events may
        // follow the answer, such as the bytes behind the head of a CONNECT answer.
        EXPECT_EQ(1, std::count(events.begin(), events.end(), "connect 0"));
    }
}

// The hops are counted for one request: a chain of kMaxRedirects relative
// hops ends at its file; one more hop is the answer.
TEST(HttpClient, RelativeHopsAreCountedUpToTheLimit)
{
    // The two sides of the boundary: the longest chain that is followed to its end, and one that
    // is a single hop too long.
    for (const DWORD hops : {CHttpClient::kMaxRedirects, CHttpClient::kMaxRedirects + 1}) {
        SCOPED_TRACE(hops);
        std::vector<PeerReply> replies;
        for (DWORD hop = 0; hop < hops; ++hop) {
            // The Location is relative and ends in a slash, so each hop goes one level deeper: /,
            // /next/, /next/next/. If hops were resolved against the first address instead of the
            // latest one, the path would stop growing at /next/.
            replies.push_back(Answer("HTTP/1.1 302 Found", "Location: next/\r\n", ""));
        }
        // Reached only by the chain within the limit; the longer one ends on its last 302.
        replies.push_back(Answer("HTTP/1.1 200 OK", "", "end"));
        HttpScriptPeer peer({{replies}});
        ASSERT_TRUE(peer.Running());
        ClientRun run;
        ASSERT_TRUE(run.Make(peer.Url("/"), 0));
        ASSERT_EQ(RV_OK, run.Open());
        const bool within = hops <= CHttpClient::kMaxRedirects;
        // Within the limit there are hops + 1 connects and one answer. Beyond it the last hop is
        // not taken, which makes one connect fewer. With a limit of 5, say, 5 hops give 5 + 2 = 7
        // events and 6 hops give 6 + 1 = 7.
        ASSERT_TRUE(Settled(run, within ? hops + 2 : hops + 1));
        const std::vector<std::string> events = run.sink.Events();
        EXPECT_EQ(within ? "receive 200 end" : "receive 302 ", events.back());
        std::string path = "/";
        // Both chains send the same number of requests, kMaxRedirects + 1, because the longer one
        // is cut off at the limit.
        for (DWORD request = 0; request <= std::min(hops, CHttpClient::kMaxRedirects); ++request) {
            EXPECT_EQ(0u, peer.NextRequest().rfind("GET " + path + " HTTP/1.1\r\n", 0)) << request;
            path += "next/";
        }
    }
}

// On its own server a redirected request keeps the credentials it was
// answered with.
TEST(HttpClient, RedirectOnTheSameServerKeepsTheCredentials)
{
    // The replies in order: the challenge to the bare request, the redirect for the one with
    // credentials, and the answer at the new path.
    HttpScriptPeer peer({{{Answer("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: Basic realm=\"first\"\r\n", ""),
                           Answer("HTTP/1.1 302 Found", "Location: /next\r\n", ""),
                           Answer("HTTP/1.1 200 OK", "", "same")}}});
    ASSERT_TRUE(peer.Running());
    AppCredentials app("ann", "pw");
    ClientRun run;
    ASSERT_TRUE(run.Make(peer.Url("/first"), 0));
    ASSERT_EQ(RV_OK, run.Open());
    ASSERT_TRUE(Settled(run, 3));
    // Three requests but only two connects: the retry after the 401 stays on its connection, and
    // the redirect opens a new one.
    EXPECT_EQ((std::vector<std::string>{"connect 0", "connect 0", "receive 200 same"}), run.sink.Events());
    // The bare request and its retry are skipped here; only the redirected one matters to this
    // test.
    peer.NextRequest();
    peer.NextRequest();
    const std::string redirected = peer.NextRequest();
    EXPECT_EQ(0u, redirected.rfind("GET ", 0)) << redirected;
    EXPECT_NE(std::string::npos, redirected.find("/next HTTP/1.1\r\n" + HostOf(peer))) << redirected;
    // The credentials go along at once: the peer has no second challenge in its script that could
    // have asked for them.
    EXPECT_NE(std::string::npos, redirected.find("Authorization: Basic YW5uOnB3\r\n")) << redirected;
}

// A server's credentials stay with that server: after a redirect to another
// one the request goes out without them, and straight to the new server.
TEST(HttpClient, RedirectToAnotherServerDropsTheCredentials)
{
    // {port2} is the second listener, which is Port(1). The two share an address and differ only
    // in port, and that is enough to count as another server.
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
    // Also reports which listener read the request, proving that it reached the second server
    // directly.
    const std::string redirected = peer.NextRequest(&port);
    EXPECT_EQ(peer.Port(1), port);
    // Comparing the whole head, not just searching it for Authorization, shows that nothing of the
    // first server's exchange was carried over in another field.
    EXPECT_EQ("GET /next HTTP/1.1\r\n" + HostOf(peer, 1) + "Accept: */*\r\n" + kAgent +
                  "Connection: keep-alive, keep-alive\r\nContent-Length: 0\r\n\r\n",
              redirected);
    // A single prompt, for the first server and its realm: being redirected does not by itself ask
    // the application for anything.
    EXPECT_EQ(std::vector<std::string>{"HttpAuthInfoGetterByUpperLayer_g 127.0.0.1:" + std::to_string(peer.Port()) +
                                       "\nfirst"},
              app.m_topics);
}

}  // namespace
