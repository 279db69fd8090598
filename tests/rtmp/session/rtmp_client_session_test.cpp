// The session against the scripted python RTMP server: what it sends, how it
// answers authentication, what it does with broken streams.
#include "rtmp/session/rtmp_client_session.h"

#include <gtest/gtest.h>

#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "tests/support/rtmp_test_peers.h"
#include "tests/rtmp/session/session_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

// Inheriting from CSessionClient lets the tests use session, sink and WaitLine without a prefix.
// gtest builds a new fixture for each test, but a test that loops over cases has to replace the
// session and clear the sink's lines itself.
class RtmpClientSessionTest : public ::testing::Test, protected CSessionClient
{
protected:
    // The next command the server reports.
    CJsonPtr NextCommand(RtmpScriptPeer& peer, const char* name)
    {
        // Commands are taken in the order the server reports them and the name is checked
        // afterwards, so a command out of order fails here. A fatal assertion cannot stand in a
        // function that returns a value. A missing command is therefore recorded and returned as
        // null, and callers that read its fields must assert on it first.
        CJsonPtr command = peer.NextEvent("command");
        EXPECT_TRUE(command) << "no " << name;
        if (command) {
            EXPECT_EQ(name, JsonText(command.get(), "name"));
        }
        return command;
    }
};

const cJSON* Param(const CJsonPtr& command, int index)
{
    // The pointer is borrowed from command and dies with it. Index 0 is the command object, which
    // is null for play, so a stream name sits at index 1.
    return cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(command.get(), "params"), index);
}

} // namespace

TEST_F(RtmpClientSessionTest, HandshakeConnectPlayAndPublish)
{
    RtmpScriptPeer peer("basic");
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(0, session->Connect(peer.Url("live?x=1"), "http://page/", &sink));

    CJsonPtr handshake = peer.NextEvent("handshake");
    ASSERT_TRUE(handshake);
    EXPECT_EQ(3, JsonNumber(handshake.get(), "c0"));
    EXPECT_EQ(3, JsonNumber(handshake.get(), "c1_version"));
    EXPECT_TRUE(JsonTrue(handshake.get(), "c1_other_zero"));

    CJsonPtr connect = NextCommand(peer, "connect");
    ASSERT_TRUE(connect);
    EXPECT_EQ(20, JsonNumber(connect.get(), "type"));
    EXPECT_EQ(2, JsonNumber(connect.get(), "csid"));
    EXPECT_EQ(1, JsonNumber(connect.get(), "txid"));
    const cJSON* object = Param(connect, 0);
    // The query belongs to the application name: "live?x=1" must arrive whole in app as well as in
    // tcUrl.
    EXPECT_EQ("live?x=1", JsonText(object, "app"));
    EXPECT_EQ(peer.Url("live?x=1"), JsonText(object, "tcUrl"));
    EXPECT_EQ("WIN 10,0,12,36", JsonText(object, "flashVer"));
    EXPECT_EQ(3, JsonNumber(object, "objectEncoding"));
    EXPECT_EQ(3191, JsonNumber(object, "audioCodecs"));
    ASSERT_TRUE(WaitLine("connect:0"));

    // The server's ping request is answered with its value.
    CJsonPtr pong = peer.NextEvent("user-control");
    ASSERT_TRUE(pong);
    EXPECT_EQ(7, JsonNumber(pong.get(), "kind"));
    EXPECT_EQ(12345, JsonNumber(pong.get(), "value"));

    // Without an authentication retry createStream and play travel as type 17.
    EXPECT_EQ(0, session->Play("1.flv"));
    CJsonPtr create = NextCommand(peer, "createStream");
    ASSERT_TRUE(create);
    EXPECT_EQ(17, JsonNumber(create.get(), "type"));
    // Transaction ids count on from connect, which took 1.
    EXPECT_EQ(2, JsonNumber(create.get(), "txid"));
    CJsonPtr play = NextCommand(peer, "play");
    ASSERT_TRUE(play);
    EXPECT_EQ(17, JsonNumber(play.get(), "type"));
    // This is the id the server gave in its first createStream answer; the publish below gets its
    // own createStream and travels on stream 2.
    EXPECT_EQ(1, JsonNumber(play.get(), "stream"));
    EXPECT_TRUE(cJSON_IsNull(Param(play, 0)));
    EXPECT_EQ("1.flv", std::string(Param(play, 1)->valuestring));
    EXPECT_EQ(0, Param(play, 2)->valuedouble);
    EXPECT_TRUE(WaitLine("play:0"));

    EXPECT_EQ(0, session->Publish("av"));
    // Read only to take it off the event queue, so that the next command is publish.
    NextCommand(peer, "createStream");
    CJsonPtr publish = NextCommand(peer, "publish");
    ASSERT_TRUE(publish);
    EXPECT_EQ(2, JsonNumber(publish.get(), "stream"));
    EXPECT_EQ("live", std::string(Param(publish, 2)->valuestring));
    EXPECT_TRUE(WaitLine("publish:0:av"));

    // The count is taken before Stop and compared after the server has seen the connection close,
    // so a line added by Stop itself would show.
    const size_t lines = sink.lines.size();
    EXPECT_EQ(0, session->Stop());
    EXPECT_TRUE(peer.NextEvent("closed"));
    EXPECT_EQ(lines, sink.lines.size()) << "no callback after Stop";
    EXPECT_EQ((std::vector<std::string>{"connect:0", "play:0", "publish:0:av"}), sink.lines);
}

// A speaker publishes and plays at once: the first stream publishes, the
// second plays.
TEST_F(RtmpClientSessionTest, PublishThenPlayBeforeTheAnswersPairsTheStreams)
{
    RtmpScriptPeer peer("basic");
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(0, session->Connect(peer.Url("conf_webvoice"), "", &sink));
    ASSERT_TRUE(WaitLine("connect:0"));
    // Nothing runs the main loop between these two calls, so both requests are made before a
    // createStream answer can be handled. The session has to remember their order: answer 1 goes
    // to the publish, answer 2 to the play.
    session->Publish("av");
    session->Play("webvoice");
    // The connect command is still queued although connect:0 was awaited above, because the sink's
    // lines and the server's events are separate records. Both createStream commands come before
    // either publish or play.
    for (const char* name : {"connect", "createStream", "createStream"}) {
        NextCommand(peer, name);
    }
    const CJsonPtr first = NextCommand(peer, "publish");
    const CJsonPtr second = NextCommand(peer, "play");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(1, JsonNumber(first.get(), "stream"));
    EXPECT_EQ("av", std::string(Param(first, 1)->valuestring));
    EXPECT_EQ(2, JsonNumber(second.get(), "stream"));
    EXPECT_EQ("webvoice", std::string(Param(second, 1)->valuestring));
    EXPECT_TRUE(WaitLine("play:0"));
}

// A server that answers every createStream with stream 1, as nginx does: the
// play after a publish is a play all the same, and its media arrives.
TEST_F(RtmpClientSessionTest, PlayAfterThePublishOnStreamOneGetsItsMedia)
{
    TempFolder folder;
    RtmpScriptPeer peer("speaker", MakeAvFlv(folder, 2));
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(0, session->Connect(peer.Url("conf_webvoice"), "", &sink));
    ASSERT_TRUE(WaitLine("connect:0"));
    session->Publish("av");
    ASSERT_TRUE(WaitLine("publish:0:av"));
    session->Play("webvoice");
    ASSERT_TRUE(WaitLine("play:0"));
    // The server's reports are read only now, after both operations finished, and so start again
    // from connect.
    NextCommand(peer, "connect");
    NextCommand(peer, "createStream");
    const CJsonPtr publish = NextCommand(peer, "publish");
    NextCommand(peer, "createStream");
    const CJsonPtr play = NextCommand(peer, "play");
    ASSERT_TRUE(publish && play);
    EXPECT_EQ("av", std::string(Param(publish, 1)->valuestring));
    // The play shares stream 1 with the publication, so the stream id alone cannot tell the
    // session which request an answer belongs to.
    EXPECT_EQ(1, JsonNumber(play.get(), "stream"));
    EXPECT_EQ("webvoice", std::string(Param(play, 1)->valuestring));
    EXPECT_TRUE(PumpMainUntil([&] { return sink.CountVideo() >= 25; }, std::chrono::milliseconds(kPeerPatienceMs)));
    // A second publish line would mean that the answer to the play was taken for the
    // publication's.
    EXPECT_EQ(1u, sink.CountPrefix("publish:"));
}

TEST_F(RtmpClientSessionTest, ServiceMessagesReachTheSink)
{
    // The list holds the messages the server sends, as kind, name and values. onLottery comes once
    // as data and once as a command to show the two general paths, while the others have a sink
    // operation of their own.
    RtmpScriptPeer peer("messages", R"([["data", "onAnnoData", ["ink"]],
                                        ["command", "onEmsGroup", [3, 7, {"bytes": "abc"}]],
                                        ["command", "onJoinResult", [6]],
                                        ["data", "onLottery", [1]],
                                        ["command", "onLottery", ["x"]],
                                        ["command", "onDocumentClear", []]])");
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(0, session->Connect(peer.Url("live"), "", &sink));
    ASSERT_TRUE(WaitLine("connect:0"));
    session->Play("1.flv");
    // The last message of the list produces this line, so once it is there the whole list has been
    // handled and the exact comparison below is not early.
    ASSERT_TRUE(WaitLine("doc:0:0:"));
    // For onLottery as data, 21 is the size of the message body: the name takes 1 + 2 + 9 = 12
    // bytes in AMF0 and the number 1 + 8 = 9. In the ems line the second value, 7, is left out and
    // the final 1 marks the group form.
    const std::vector<std::string> expected = {"connect:0",  "play:0",           "anno:ink:5000",
                                               "ems:3:abc:9:1", "join:6",        "meta:onLottery:5000",
                                               "data:21:5000", "meta:onLottery:0", "invoke:onLottery",
                                               "doc:0:0:"};
    EXPECT_EQ(expected, sink.lines);
}

TEST_F(RtmpClientSessionTest, StopInsideACallbackEndsTheCalls)
{
    RtmpScriptPeer peer("messages", R"([["data", "onAnnoData", ["ink"]], ["command", "onDocumentClear", []]])");
    ASSERT_TRUE(peer.Running());
    // Stop runs while the session is still inside its call to the sink. The onDocumentClear that
    // follows in the script must then produce no line, which the exact list at the end checks.
    sink.onLine = [&](const std::string& line) {
        if (line.compare(0, 5, "anno:") == 0) {
            session->Stop();
        }
    };
    ASSERT_EQ(0, session->Connect(peer.Url("live"), "", &sink));
    ASSERT_TRUE(WaitLine("connect:0"));
    session->Play("1.flv");
    ASSERT_TRUE(peer.NextEvent("closed"));
    EXPECT_EQ((std::vector<std::string>{"connect:0", "play:0", "anno:ink:5000"}), sink.lines);
}

TEST_F(RtmpClientSessionTest, ServerAuthenticationIsAnsweredOnANewConnection)
{
    struct Case
    {
        const char* scheme;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        {"adobe", "pw", true},
        {"llnw", "pw", true},
        {"adobe", "wrong", false},
    };
    // One server serves all cases, so it is told the schemes in case order: "adobe,llnw,adobe".
    std::string schemes;
    for (const Case& c : cases) {
        schemes += (schemes.empty() ? "" : ",") + std::string(c.scheme);
    }
    RtmpScriptPeer peer("auth", schemes);
    ASSERT_TRUE(peer.Running());
    // The accepted cases each wait twice for connections to close.
    const int closeWaitMs = static_cast<int>(CaseWait(2 * std::size(cases)).count());
    size_t connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scheme << " " << c.password);
        // A capture for each case starts the log counts below from zero.
        LogCapture log;
        sink.lines.clear();
        // A new session carries no authentication state over from the previous case. The sink is
        // shared, which is why its lines are cleared as well.
        session = new CRtmpClientSession();
        const std::string url =
            "rtmp://alice:" + std::string(c.password) + "@127.0.0.1:" + std::to_string(peer.Port()) + "/live";
        ASSERT_EQ(0, session->Connect(url, "", &sink));

        CJsonPtr auth = peer.NextEvent("auth");
        ASSERT_TRUE(auth);
        EXPECT_EQ(c.accepted, JsonTrue(auth.get(), "ok"));
        EXPECT_TRUE(IsClientNonce(JsonText(auth.get(), "nonce")));
        EXPECT_EQ("FMLE/3.0 (compatible; FMSc/1.0)", JsonText(auth.get(), "flashVer"));
        // A find result of 0 makes this a prefix check: the authentication parameters follow the
        // application name as a query, and the rest of it differs from run to run.
        EXPECT_EQ(0u, JsonText(auth.get(), "tcUrl").find(peer.Url("live?authmod=")));
        // Each case takes three connections, and the total runs across cases because the server is
        // shared. In the first case the two refused ones give a wait for 2 closes, then 3 after
        // Stop; in the second the waits are for 5 and 6.
        connections += 3;
        if (!c.accepted) {
            ASSERT_TRUE(WaitLine("connect:10001"));
            EXPECT_EQ(1u, log.Count("Incorrect username/password. description="));
            EXPECT_EQ(std::vector<std::string>{"connect:10001"}, sink.lines);
            continue;
        }
        ASSERT_TRUE(WaitLine("connect:0"));
        // After the retry every command is AMF0, and publishing announces
        // itself first.
        session->Publish("av");
        for (const char* name : {"releaseStream", "FCPublish", "createStream", "publish"}) {
            CJsonPtr command = NextCommand(peer, name);
            ASSERT_TRUE(command);
            EXPECT_EQ(20, JsonNumber(command.get(), "type")) << name;
        }
        ASSERT_TRUE(WaitLine("publish:0:av"));
        // The refused connections end meanwhile, unnoticed by the owner.
        EXPECT_TRUE(peer.WaitSeen("closed", connections - 1, closeWaitMs));
        EXPECT_EQ((std::vector<std::string>{"connect:0", "publish:0:av"}), sink.lines);
        // The password must not reach the log, neither inside the URL nor as a parameter; the one
        // line that mentions it shows it masked.
        EXPECT_EQ(0u, log.Count("alice:pw"));
        EXPECT_EQ(0u, log.Count("password=pw"));
        EXPECT_EQ(1u, log.Count("password=***"));
        session->Stop();
        EXPECT_TRUE(peer.WaitSeen("closed", connections, closeWaitMs));
    }
}

TEST_F(RtmpClientSessionTest, BrokenMessagesAreDroppedOrEndTheSession)
{
    struct Case
    {
        const char* broken;
        const char* outcome;
    };
    // The first three are dropped, and the broadcast:7 that follows proves the session still
    // works. The others end it with 10001.
    const Case cases[] = {
        {"short-onstatus", "broadcast:7"},
        {"wrong-types", "broadcast:7"},
        {"deep-nesting", "broadcast:7"},
        {"chunk-size-zero", "stop:10001"},
        {"unseen-chunk-stream", "stop:10001"},
        {"error-without-description", "connect:10001"},
    };
    std::string broken;
    for (const Case& c : cases) {
        broken += (broken.empty() ? "" : ",") + std::string(c.broken);
    }
    // One connection per case.
    RtmpScriptPeer peer("malformed", broken);
    ASSERT_TRUE(peer.Running());
    const int closeWaitMs = static_cast<int>(CaseWait(std::size(cases)).count());
    size_t connections = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken);
        ++connections;
        sink.lines.clear();
        session = new CRtmpClientSession();
        ASSERT_EQ(0, session->Connect(peer.Url("live"), "", &sink));
        ASSERT_TRUE(WaitLine(c.outcome));
        // Exactly two lines are expected in every case, so even error-without-description reports
        // connect:0 before its connect:10001.
        EXPECT_EQ((std::vector<std::string>{"connect:0", c.outcome}), sink.lines);
        // After broadcast:7 the connection stays open until the Stop below. The count of closes
        // includes earlier cases: chunk-size-zero, the fourth, waits for 4, three of them from
        // those Stops.
        if (std::string(c.outcome) != "broadcast:7") {
            EXPECT_TRUE(peer.WaitSeen("closed", connections, closeWaitMs)) << "the session closed its connection";
        }
        session->Stop();
    }
}

TEST_F(RtmpClientSessionTest, ConnectThatNeverCompletesTimesOut)
{
    RtmpScriptPeer peer("silent");
    ASSERT_TRUE(peer.Running());
    // Shortened so that the test need not sit out the session's own connect timeout.
    session->SetConnectTimeout(CTimeValueWrapper(0L, 300000));
    ASSERT_EQ(0, session->Connect(peer.Url("live"), "", &sink));
    ASSERT_TRUE(WaitLine("connect:20005"));
    EXPECT_TRUE(peer.NextEvent("closed"));

    // Idle again: the next attempt may go elsewhere; a refused port is the
    // connector's failure.
    const RefusingPort refusing;
    ASSERT_EQ(0, session->Connect("rtmp://127.0.0.1:" + std::to_string(refusing.Port()) + "/live", "", &sink));
    // The attempt just started is still pending because the main loop has not run. The refused
    // call must leave it alone, so only one more line appears.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, session->Connect(peer.Url("live"), "", &sink)) << "only from idle";
    ASSERT_TRUE(PumpMainUntil([&] { return sink.lines.size() == 2; }));
    EXPECT_EQ("connect:20001", sink.lines[1]);
}

TEST_F(RtmpClientSessionTest, RefusedSendsWaitAndMediaIsRefusedMeanwhile)
{
    RtmpScriptPeer peer("stall", "1.5");
    ASSERT_TRUE(peer.Running());
    ASSERT_EQ(0, session->Connect(peer.Url("live"), "", &sink));
    ASSERT_TRUE(WaitLine("connect:0"));
    session->Publish("av");
    ASSERT_TRUE(WaitLine("publish:0:av"));
    // Sending starts only once the server reports that it is stalling, so that unsent bytes can
    // pile up.
    ASSERT_TRUE(peer.NextEvent("stalling"));

    const std::string frame(256 * 1024, 'f');
    // The package borrows the bytes of frame, which is declared first and so outlives it.
    CDataPackage body(static_cast<DWORD>(frame.size()), frame.data(), CDataPackage::DONT_DELETE,
                      static_cast<DWORD>(frame.size()));
    int accepted = 0;
    int rv = RV_OK;
    // Each round offers one frame, at 0, 40, 80 and so on, until one is refused. The refused frame
    // is not counted in accepted.
    ASSERT_TRUE(PumpMainUntil([&] {
        rv = session->SendAVData(body, static_cast<DWORD>(accepted * 40), FALSE);
        accepted += rv == RV_OK ? 1 : 0;
        return rv != RV_OK;
    }));
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, rv);
    // While bytes are waiting, audio is turned away just like video.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, session->SendAVData(body, 0, TRUE));

    // Commands queue behind the waiting bytes and follow them out.
    CAmfNull null(1);
    CRtmpInvoke probe("probe", 0, 1);
    probe.SetParams(&null);
    EXPECT_EQ(0, session->SendInvoke(probe));
    int videos = 0;
    // Events come in sending order, so by the time the probe shows up every accepted frame must
    // have been reported as a type 9 message. Equal counts prove that no accepted frame was lost
    // and no refused one was sent. The loop also ends when no further event arrives.
    for (CJsonPtr event = peer.NextEvent(""); event; event = peer.NextEvent("")) {
        if (JsonText(event.get(), "event") == "message" && JsonNumber(event.get(), "type") == 9) {
            ++videos;
        }
        if (JsonText(event.get(), "name") == "probe") {
            break;
        }
    }
    EXPECT_EQ(accepted, videos);
}
