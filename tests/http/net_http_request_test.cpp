// The request object against real peers on loopback: whole bodies however
// they are framed, stream pieces, retries and the watchdog as the scripted
// peer sees them, and sinks that reuse or drop the request in their call.
#include "http/net_http_request.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/http/http_script_peer.h"
#include "tests/http/node_peer.h"
#include "tests/http/request_run.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/loopback_peer.h"

namespace {

using Ends = std::vector<std::string>;

TEST(NetHttpRequest, EachGetEndsOnceWithTheWholeBody)
{
    NodePeer node;
    ASSERT_TRUE(node.Running());
    HttpScriptPeer peer({{{
        Answer("HTTP/1.1 200 OK", "", "sized"),
        {PeerStep::Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst,"), PeerStep::Pause(200),
         PeerStep::Send("second"), PeerStep::Close()},
        Answer("HTTP/1.1 200 OK", "Connection: close\r\n", ""),
        Answer("HTTP/1.1 500 Oops", "", "broken"),
    }}});
    ASSERT_TRUE(peer.Running());
    const struct {
        std::string url;
        std::string end;
    } cases[] = {
        {peer.Url("/sized"), "0 sized"},
        // Without a length the body runs to the close and comes whole.
        {peer.Url("/until-close"), "0 first,second"},
        {peer.Url("/empty"), "0 "},
        {peer.Url("/error"), "20014 broken"},
        {node.Url("/slow-chunks"), "0 piece 1;piece 2;piece 3;piece 4;piece 5;piece 6;piece 7;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The body comes whole, after the short watchdog of the other tests.
        RequestRun run{CNetHttpRequest::Intervals()};
        ASSERT_EQ(RV_OK, run.Get(c.url, 2));
        ASSERT_TRUE(run.WaitEnds(1));
        EXPECT_EQ(Ends{c.end}, run.EndsAfter(std::chrono::milliseconds(300)));
    }
}

TEST(NetHttpRequest, ASecondGetWhileOneRunsIsRefused)
{
    HttpScriptPeer peer({{{{PeerStep::Pause(300), PeerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none")}}}});
    ASSERT_TRUE(peer.Running());
    RequestRun run;
    ASSERT_EQ(RV_OK, run.Get(peer.Url("/one"), 0));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, run.Get(peer.Url("/two"), 0));
    EXPECT_EQ(RV_ERROR_FAILURE, RequestRun().Get("not an address", 0));
    ASSERT_TRUE(run.WaitEnds(1));
    EXPECT_EQ(Ends{"0 one"}, run.Ends());
    run.Run([&] { EXPECT_EQ(peer.Url("/two"), run.Request()->GetURL()); });
}

TEST(NetHttpRequest, AClosedPortEndsOnceAfterItsTries)
{
    RequestRun run;
    ASSERT_EQ(RV_OK, run.Get("http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/", 2));
    ASSERT_TRUE(run.WaitEnds(1));
    EXPECT_EQ(Ends{"10001 "}, run.EndsAfter(std::chrono::milliseconds(300)));
}

TEST(NetHttpRequest, RetriesAndTheWatchdogSpendTheTries)
{
    const PeerReply silent = {PeerStep::Pause(3000)};
    const PeerReply missing = Answer("HTTP/1.1 404 Not Found", "", "gone");
    const PeerReply busy = Answer("HTTP/1.1 503 Service Unavailable", "", "later");
    const PeerReply cut = {PeerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), PeerStep::Close()};
    const PeerReply ok = Answer("HTTP/1.1 200 OK", "", "found");
    const struct {
        const char* name;
        std::vector<PeerReply> replies;
        DWORD tries;
        BOOL try404;
        size_t requests;
        std::string end;
        // The status the request tells of its answer.
        int status;
    } cases[] = {
        // A silent server is asked again only while tries remain.
        {"silent", {silent, silent, silent}, 2, FALSE, 2, "10001 ", 0},
        {"404 retried", {missing, ok}, 2, TRUE, 2, "0 found", 200},
        {"404 ended", {missing, ok}, 2, FALSE, 1, "20014 gone", 404},
        // The owner tells a server error by its status.
        {"503 ended", {busy, ok}, 2, TRUE, 1, "20014 later", 503},
        // A body cut short is fetched again, never reported whole.
        {"cut", {cut, ok}, 2, FALSE, 2, "0 found", 200},
        {"cut, last try", {cut, ok}, 0, FALSE, 1, "10001 ", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpScriptPeer peer({{c.replies}});
        ASSERT_TRUE(peer.Running());
        RequestRun run;
        ASSERT_EQ(RV_OK, run.Get(peer.Url("/x"), c.tries, 0, c.try404));
        ASSERT_TRUE(run.WaitEnds(1));
        EXPECT_EQ(Ends{c.end}, run.EndsAfter(std::chrono::milliseconds(700)));
        run.Run([&] { EXPECT_EQ(c.status, run.Request()->GetResponseStatus()); });
        size_t requests = 0;
        while (!peer.NextRequest(nullptr, 100).empty()) {
            ++requests;
        }
        EXPECT_EQ(c.requests, requests);
    }
}

TEST(NetHttpRequest, PostToASilentServerIsWrittenOncePerTry)
{
    HttpScriptPeer peer({{{{PeerStep::Pause(3000)}, {PeerStep::Pause(3000)}}}});
    ASSERT_TRUE(peer.Running());
    RequestRun run;
    run.Run([&] {
        ASSERT_EQ(RV_OK, run.Request()->SetHeader("X-Token", "t1"));
        EXPECT_EQ(RV_ERROR_INVALID_ARG, run.Request()->SetHeader("X-Empty", ""));
        CDataPackage body(7, "{\"a\":1}", CDataPackage::DONT_DELETE, 7);
        ASSERT_EQ(RV_OK, run.Request()->Post(peer.Url("/api"), body, &run, 1, true));
    });
    const std::string request = peer.NextRequest();
    EXPECT_EQ(0u, request.find("POST /api HTTP/1.1\r\n")) << request;
    EXPECT_NE(std::string::npos, request.find("X-Token: t1\r\n")) << request;
    EXPECT_NE(std::string::npos, request.find("Content-Type: application/json\r\n")) << request;
    EXPECT_NE(std::string::npos, request.find("Content-Length: 7\r\n\r\n{\"a\":1}")) << request;
    ASSERT_TRUE(run.WaitEnds(1));
    EXPECT_EQ(Ends{"10001 "}, run.Ends());
    EXPECT_EQ("", peer.NextRequest(nullptr, 500));
}

TEST(NetHttpRequest, RangeAnd416OnAKeptConnection)
{
    HttpScriptPeer peer({{{
        Answer("HTTP/1.1 416 Range Not Satisfiable", "", ""),
        Answer("HTTP/1.1 200 OK", "", "whole"),
    }}});
    ASSERT_TRUE(peer.Running());
    RequestRun run;
    ASSERT_EQ(RV_OK, run.Get(peer.Url("/file"), 1, 500));
    EXPECT_NE(std::string::npos, peer.NextRequest().find("\r\nRange: bytes=500-\r\n"));
    ASSERT_TRUE(run.WaitEnds(1));
    EXPECT_EQ(Ends{"0 "}, run.Ends());
    ASSERT_EQ(RV_OK, run.Get(peer.Url("/other"), 1));
    unsigned short port = 0;
    const std::string second = peer.NextRequest(&port);
    EXPECT_EQ(0u, second.find("GET /other HTTP/1.1\r\n")) << second;
    EXPECT_EQ(std::string::npos, second.find("Range")) << second;
    ASSERT_TRUE(run.WaitEnds(2));
    EXPECT_EQ((Ends{"0 ", "0 whole"}), run.EndsAfter(std::chrono::milliseconds(300)));
}

// A connection kept after a redirect to another server (its 416 keeps it)
// is that server's: the next request to the first one goes to the first one.
TEST(NetHttpRequest, AKeptConnectionCarriesOnlyRequestsToItsServer)
{
    HttpScriptPeer peer({{{Answer("HTTP/1.1 302 Found", "Location: http://127.0.0.1:{port2}/moved\r\n", ""),
                           Answer("HTTP/1.1 200 OK", "", "first again")}},
                         {{Answer("HTTP/1.1 416 Range Not Satisfiable", "", "")}}});
    ASSERT_TRUE(peer.Running());
    RequestRun run;
    ASSERT_EQ(RV_OK, run.Get(peer.Url("/a"), 1, 500));
    ASSERT_TRUE(run.WaitEnds(1));
    ASSERT_EQ(RV_OK, run.Get(peer.Url("/b"), 1));
    ASSERT_TRUE(run.WaitEnds(2));
    EXPECT_EQ((Ends{"0 ", "0 first again"}), run.Ends());
    unsigned short port = 0;
    EXPECT_EQ(0u, peer.NextRequest(&port).rfind("GET /a HTTP/1.1\r\n", 0));
    EXPECT_EQ(0u, peer.NextRequest(&port).rfind("GET /moved HTTP/1.1\r\n", 0));
    EXPECT_EQ(peer.Port(1), port);
    const std::string again = peer.NextRequest(&port);
    EXPECT_EQ(0u, again.rfind("GET /b HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n", 0))
        << again;
    EXPECT_EQ(peer.Port(), port);
}

TEST(NetHttpRequest, StreamGetHandsOutPieces)
{
    const std::string piece(300, 'p');
    const std::string last(400, 'l');
    // The sink marks how many pieces it was handed; each piece leaves the
    // peer once the one before was handed out, so each comes in a read of
    // its own.
    HttpScriptPeer peer({{{
        {PeerStep::Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + piece), PeerStep::Await("1"),
         PeerStep::Send(piece), PeerStep::Await("2"), PeerStep::Send(last)},
        {PeerStep::Send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + piece), PeerStep::Await("4"),
         PeerStep::Send(last), PeerStep::Close()},
    }}});
    ASSERT_TRUE(peer.Running());
    RequestRun run;
    run.onEnd = [&](int, IHttpRequest*) { peer.Mark(std::to_string(run.Ends().size())); };
    run.Run([&] { ASSERT_EQ(RV_OK, run.Request()->StreamGet(peer.Url("/sized"), &run, 0)); });
    ASSERT_TRUE(run.WaitEnds(3));
    run.Run([&] {
        EXPECT_EQ(nullptr, run.Request()->GetRecvData());
        EXPECT_EQ(1000u, run.Request()->GetRecvLen(0));
    });
    // Without a length the close ends the stream.
    run.Run([&] { ASSERT_EQ(RV_OK, run.Request()->StreamGet(peer.Url("/unsized"), &run, 0)); });
    ASSERT_TRUE(run.WaitEnds(6));
    EXPECT_EQ((Ends{"1 " + piece, "1 " + piece, "0 " + last, "1 " + piece, "1 " + last, "0 "}),
              run.EndsAfter(std::chrono::milliseconds(300)));
}

TEST(NetHttpRequest, ASinkMayStartAgainOrDropTheRequestInItsCall)
{
    HttpScriptPeer peer({{{
        Answer("HTTP/1.1 200 OK", "", "first"),
        Answer("HTTP/1.1 200 OK", "", "second"),
        Answer("HTTP/1.1 200 OK", "", "third"),
    }}});
    ASSERT_TRUE(peer.Running());
    RequestRun run;
    run.onEnd = [&](int, IHttpRequest* request) {
        if (run.Ends().size() == 1) {
            EXPECT_EQ(RV_OK, request->Get(peer.Url("/again"), &run, 1, 0, FALSE));
        } else {
            run.Drop();
        }
    };
    ASSERT_EQ(RV_OK, run.Get(peer.Url("/first"), 1));
    ASSERT_TRUE(run.WaitEnds(2));
    EXPECT_EQ((Ends{"0 first", "0 second"}), run.EndsAfter(std::chrono::milliseconds(300)));
    run.Run([&] { EXPECT_EQ(nullptr, run.Request()); });
}

}  // namespace
