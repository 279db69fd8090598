/*
 * Checks the live command channel from two sides: over a WebSocket transport against
 * ServiceDouble, and over an in-memory transport that records what the channel does with it. In
 * the first, Connect leads to the open request, the service's scripted frames come back while the
 * main thread is pumped, and TextSink turns the callbacks into text whose order can be compared.
 * In the second, the test plays the link itself by calling the sink that the channel gave to
 * OpenWithSink. Requests need a link that is up, so a send before that or after a close is
 * refused.
 */
#include "live/live_cmd_channel.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/reference_control.h"
#include "tests/live/web_socket_test_transport.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/service_double.h"

namespace {

// Generous: python3 and the network thread are slow on a loaded machine.

// The sink's calls as text, in order.
class TextSink : public ILiveCmdChannelSink
{
public:
    void OnJoinResult(const CLiveJoinResult& r) override
    {
        events.push_back("join " + std::to_string(r.nResult) + " " + std::to_string(r.dwSessionId) + " " +
                         std::to_string(r.dwUserId) + " " + r.strStreamUrl);
    }
    void OnMetadata(const CLiveMetadata& m) override
    {
        // The vod text keeps its place even when it is empty, so a frame without it gives two
        // spaces in a row, as in "metadata 20  <b>".
        std::string event = "metadata " + std::to_string(m.dwTimestamp) + " " + m.strVod;
        for (const std::string& content : m.contents)
            event += " " + content;
        events.push_back(event);
    }
    void OnChannelClose(int reason) override { events.push_back("close " + std::to_string(reason)); }

    std::vector<std::string> events;
};

// The space in the user name and the = and & in the app data are there to show the encoding: the
// open request must carry Ann+Lee and k%3Dv%26w.
CLiveCmdOpenParams Params(BOOL cdn)
{
    CLiveCmdOpenParams params;
    params.strConfId = "8001";
    params.nServiceType = 3;
    params.strTopSvr = "top";
    params.llSiteId = 12;
    params.llUserId = 34;
    params.strUserName = "Ann Lee";
    params.strUserAppData = "k=v&w";
    params.bCdn = cdn;
    return params;
}

// A channel over the test WebSocket transport; the connection's objects
// are gone when it is.
struct WebSocketChannel
{
    WebSocketChannel() : channel(&sink, CWebSocketTestTransport::Make) {}
    ~WebSocketChannel()
    {
        // Close comes before the flushes, so that what it leaves for deletion is deleted here,
        // while the sink and the channel still exist.
        channel.Close();
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    bool PumpUntilEvents(size_t count)
    {
        return PumpMainUntil([&] { return sink.events.size() >= count; }, kWait);
    }

    // Declared before the channel, which holds its address: the sink is built first and destroyed
    // last.
    TextSink sink;
    CLiveCmdChannel channel;
};

}  // namespace

TEST(LiveCmdChannelTest, UrlKeepsTheHostAloneAndAddsTheWebSocketPort)
{
    struct Case
    {
        const char* server;
        WORD port;
        const char* url;
    };
    // Port 0 leaves the port out of the URL, and another value is written after the host; the port
    // inside the server text is dropped either way.
    const Case cases[] = {
        {"http://svr.example:8080", 0, "ws://svr.example/morvex_websocket"},
        {"http://svr.example:8080", 9001, "ws://svr.example:9001/morvex_websocket"},
        {"svr.example", 0, "ws://svr.example/morvex_websocket"},
        {"svr.example/sub", 0, "ws://svr.example/sub/morvex_websocket"},
        {"rtmp://10.0.0.1:1935/app", 81, "ws://10.0.0.1:81/morvex_websocket"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLiveCmdChannel::Url(c.server, c.port), c.url) << c.server;
}

TEST(LiveCmdChannelTest, FirstFrameIsTheOpenRequest)
{
    const std::string host = OwnLoopbackAddress();
    const BOOL cases[] = {FALSE, TRUE};
    for (BOOL cdn : cases) {
        // A new service for each round, so the first event read is that round's open request.
        ServiceDouble service(host, "{}");
        ASSERT_TRUE(service.Running());
        WebSocketChannel run;
        ASSERT_EQ(run.channel.Connect("http://" + host + ":8080", service.WsPort(), Params(cdn)), RV_OK);

        ServiceDouble::Event event;
        // The event is kept outside the predicate because Next hands it over once; the short wait
        // lets the pump run between tries.
        PumpMainUntil([&] {
            event = service.Next(20);
            return !event.event.empty();
        }, CaseWait(std::size(cases)));
        EXPECT_EQ(event.kind, "open");
        EXPECT_EQ(event.text, std::string("open/8001?servicetype=3&topsvr=top&siteid=12&userid=34&username=Ann+Lee"
                                          "&userappdata=k%3Dv%26w&failover=false&jointype=6") +
                                  (cdn ? "&cdn=true" : ""));
    }
}

TEST(LiveCmdChannelTest, AnswersReachTheSinkInOrderWholeOrFragmentedAndACloseOnce)
{
    const std::string host = OwnLoopbackAddress();
    // The three open answers need no further request; play and send have their own lists. Frames
    // cut into 3 and 5 fragments must arrive as one callback each, even where a cut could fall
    // inside a Japanese character.
    ServiceDouble service(host, R"json({"command_channel": {
        "open": [
            {"frame": "joinresult({\"result\":0,\"sessionid\":77,\"userid\":5,\"streamurl\":\"/s.m3u8\"})",
             "fragments": 3},
            {"frame": "metadata({\"timestamp\":10,\"vod\":\"false\",\"data\":[{\"type\":\"t\",\"content\":\"<a/>\"}]})"},
            {"frame": "metadata({\"timestamp\":20,\"data\":[{\"type\":\"t\",\"content\":\"<b>日本</b>\"}]})",
             "fragments": 5}],
        "play": [{"frame": "bogus"}, {"frame": "metadata({\"timestamp\":30,\"vod\":\"true\"})"}],
        "send": [{"close": 1000}]}})json");
    ASSERT_TRUE(service.Running());
    WebSocketChannel run;
    CLiveCmdChannel& channel = run.channel;
    const TextSink& sink = run.sink;
    ASSERT_EQ(channel.Connect(host, service.WsPort(), Params(FALSE)), RV_OK);

    ASSERT_TRUE(run.PumpUntilEvents(3));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"join 0 77 5 /s.m3u8", "metadata 10 false <a/>",
                                                     "metadata 20  <b>日本</b>"}));
    EXPECT_EQ(channel.GetSessionId(), 77u);
    EXPECT_EQ(service.Next().kind, "open");

    // Two frames answer this request but one event is expected: "bogus" makes no callback and does
    // not end the channel.
    ASSERT_EQ(channel.SendPlay(), RV_OK);
    ASSERT_TRUE(run.PumpUntilEvents(4));
    EXPECT_EQ(sink.events.back(), "metadata 30 true");
    const ServiceDouble::Event play = service.Next();
    // The value of t changes from run to run, so the text is compared up to it and then by its
    // last 11 characters, the length of "&callback=?".
    EXPECT_EQ(play.text.rfind("play/8001?sessionid=77&t=", 0), 0u) << play.text;
    EXPECT_EQ(play.text.substr(play.text.size() - 11), "&callback=?");

    ASSERT_EQ(channel.SendUserStatus(0x80), RV_OK);
    ASSERT_TRUE(run.PumpUntilEvents(5));
    EXPECT_EQ(service.Next().text, "send/8001?sessionid=77&data=<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                   "<module name='ems'><focus userstatus='128' /></module>");
    EXPECT_EQ(sink.events.back(), "close 1000");
    EXPECT_EQ(service.Next().event, "closed");
    // Pumps for the full 200 ms, giving a second close report time to show itself; the count must
    // stay at 5.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(sink.events.size(), 5u);
    EXPECT_EQ(channel.SendXml("<x/>"), RV_ERROR_NOT_AVAILABLE);
}

namespace {

// A transport that records what the channel does with it and answers sends
// as told.
class ScriptedTransport : public ITransport, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }
    int OpenWithSink(ITransportSink* s) override
    {
        sink = s;
        return RV_OK;
    }
    ITransportSink* GetSink() const override { return sink; }
    int SendData(CDataPackage& data) override
    {
        // Recorded before the result is returned, so a send that is answered with an error is
        // still in the list.
        sent.push_back(data.FlattenPackage());
        return sendResult;
    }
    int SetOption(unsigned int code, void* arg) override
    {
        options[code] = *static_cast<DWORD*>(arg);
        return RV_OK;
    }
    int GetOption(unsigned int, void*) override { return RV_ERROR_INVALID_ARG; }
    int Disconnect(int) override
    {
        ++disconnects;
        return RV_OK;
    }

    // Null until OpenWithSink. The test calls through it to act as the link.
    ITransportSink* sink = nullptr;
    std::vector<std::string> sent;
    std::map<unsigned int, DWORD> options;
    int sendResult = RV_OK;
    int disconnects = 0;
};

}  // namespace

TEST(LiveCmdChannelTest, ReportsRefusalsOfTheTransportAndOfTheMaker)
{
    TextSink sink;
    // This pointer keeps the test's own reference, so the counters can still be read after the
    // channel has closed.
    CSmartPointer<ScriptedTransport> transport(new ScriptedTransport);
    std::string askedUrl;
    CLiveCmdChannel channel(&sink, [&](ITransport*& out, const std::string& url) {
        askedUrl = url;
        out = transport.Get();
        // The maker hands a counted reference to the channel, separate from the one the test
        // holds.
        out->AddReference();
        return RV_OK;
    });
    ASSERT_EQ(channel.Connect("svr:1", 0, Params(FALSE)), RV_OK);
    EXPECT_EQ(askedUrl, "ws://svr/morvex_websocket");
    EXPECT_EQ(transport->options[CLiveCmdChannel::kKeepAliveOption], 30u);
    EXPECT_EQ(channel.SendPlay(), RV_ERROR_NOT_AVAILABLE) << "nothing goes before the link is up";

    // The first OnSend brings out the open request; the second must not send it again.
    transport->sink->OnSend(transport.Get());
    transport->sink->OnSend(transport.Get());
    ASSERT_EQ(transport->sent.size(), 1u) << "one open request";
    transport->sendResult = RV_ERROR_PARTIAL_DATA;
    EXPECT_EQ(channel.SendXml("<x/>"), RV_ERROR_PARTIAL_DATA);

    // A failed maker leaves the channel closed: the old link is gone.
    CLiveCmdChannel failing(&sink, [](ITransport*&, const std::string&) { return RV_ERROR_OUT_OF_MEMORY; });
    EXPECT_EQ(failing.Connect("svr", 0, Params(FALSE)), RV_ERROR_OUT_OF_MEMORY);
    EXPECT_EQ(failing.SendPlay(), RV_ERROR_NOT_AVAILABLE);

    channel.Close();
    EXPECT_EQ(transport->disconnects, 1);
    EXPECT_TRUE(sink.events.empty()) << "closing by the owner is not reported";
}
