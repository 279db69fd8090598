// TP over TCP end to end: the library's client and server through the
// connection factory, against the python peer and against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/util_api.h"
#include "net/acceptor/acceptor.h"
#include "net/connector/connector.h"
#include "net/tp/tp_base.h"
#include "net/tp_mgr.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/tp/tp_test_util.h"

namespace {

// TP time runs this much faster in the tests that wait for its time-outs:
// two minutes of silence take 3 s, a keep-alive tick 250 ms.
const DWORD kFastClock = 40;

std::string Md5(const std::string& bytes)
{
    std::string hex;
    CUtilAPI::HexMD5(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<unsigned int>(bytes.size()), hex);
    return hex;
}

// The peer's line for a data PDU it received.
std::string DataLine(const std::string& payload)
{
    return "data " + std::string(payload.size() > 255 ? "5 " : "4 ") + std::to_string(payload.size()) + " " +
           Md5(payload);
}

// Reads the peer's lines up to "eof"; the lines before it.
std::vector<std::string> LinesUntilEof(TPPeer& peer)
{
    std::vector<std::string> lines;
    for (std::string line = peer.Line(); !line.empty() && line != "eof"; line = peer.Line()) {
        lines.push_back(line);
    }
    return lines;
}

// A TP-over-TCP connect started on a task thread through the factory, as
// the library's own callers connect: the results come on that thread.
class TPConnect
{
public:
    TPConnect() = default;
    ~TPConnect()
    {
        m_user.Run([this] {
            if (m_connector.Get() != nullptr) {
                m_connector->CancelConnect();
            }
            if (m_transport.Get() != nullptr) {
                m_transport->Disconnect(0);
            }
            m_transport = nullptr;
            connects.Clear();
            m_connector = nullptr;
        });
    }
    TPConnect(const TPConnect&) = delete;
    TPConnect& operator=(const TPConnect&) = delete;

    void Start(unsigned short port, const std::string& name, long timeoutSec = 0)
    {
        m_user.Run([&] {
            ASSERT_EQ(RV_OK, CTPMgr::Instance()->Connect(CT_TP_TCP, m_connector.ParaOut(), TS_USER_THREAD));
            CTimeValueWrapper timeout(timeoutSec);
            m_connector->AsyncConnect(&connects, CNetAddress("127.0.0.1", port), &timeout, name, nullptr);
        });
    }

    // The connect's result, once it came (-1 when it did not).
    int Result()
    {
        if (!WaitFor([this] { return connects.Count() > 0; }, kPatience)) {
            return -1;
        }
        return connects.At(0).result;
    }

    // Opens the connected transport with `sink`; false when the connect failed.
    bool Open(ITransportSink& sink)
    {
        if (Result() != RV_OK) {
            return false;
        }
        m_user.Run([&] {
            m_transport = connects.At(0).transport;
            m_transport->OpenWithSink(&sink);
        });
        return true;
    }

    void Send(const std::string& bytes)
    {
        m_user.Run([&] { EXPECT_EQ(RV_OK, SendBytes(m_transport.Get(), bytes)); });
    }

    // Runs `work` with the connected transport on the user's thread.
    void Run(const std::function<void(ITransport&)>& work)
    {
        m_user.Run([&] { work(*m_transport.Get()); });
    }

    RecordingConnectSink connects;

private:
    TaskThread m_user;
    CSmartPointer<IConnector> m_connector;
    CSmartPointer<ITransport> m_transport;
};

const std::vector<size_t> kSizes = {1, 255, 256, 70000};

TEST(TcpTPTest, ClientTalksToThePeer)
{
    // The peer answers the connect request twice: the second is ignored.
    TPPeer peer({"server", "11", "2"});
    const unsigned short port = peer.Port();
    TPConnect connect;
    MessageSink sink;
    connect.Start(port, "room-1");
    EXPECT_EQ("req 0 " + Hex("room-1"), peer.Line());
    ASSERT_TRUE(connect.Open(sink));

    std::vector<std::string> sent;
    for (size_t size : kSizes) {
        sent.push_back(PeerPayload(size));
        connect.Send(sent.back());
    }
    for (const std::string& payload : sent) {
        EXPECT_EQ(DataLine(payload), peer.Line());
    }
    ASSERT_TRUE(WaitFor([&] { return sink.MessageCount() == sent.size(); }, kPatience));
    EXPECT_EQ(sent, sink.Messages()) << "echoed whole and in order";

    connect.Send("bye:12345");
    EXPECT_EQ(DataLine("bye:12345"), peer.Line());
    ASSERT_TRUE(WaitFor([&] { return !sink.Disconnects().empty(); }, kPatience));
    EXPECT_EQ(std::vector<int>{12345}, sink.Disconnects());
    EXPECT_EQ("eof", peer.Line());
    EXPECT_EQ(1u, connect.connects.Count());
}

// The user's thread sets and reads the session's own options through its
// thread proxy, round after round, while the network thread works the
// session: keep-alive ticks that read the interval and the loss switch,
// round-trip and loss probes whose answers write the measurements. Each
// option is answered at once, the way it was set; ThreadSanitizer sees
// every option's fields kept apart from the network thread's.
TEST(TcpTPTest, SessionOptionsAskedOnTheUsersThreadWhileTheSessionProbes)
{
    FastTPClock clock(kFastClock);
    TPPeer peer({"server", "13"});
    TPConnect connect;
    MessageSink sink;
    connect.Start(peer.Port(), "room-4");
    EXPECT_EQ("req 0 " + Hex("room-4"), peer.Line());
    ASSERT_TRUE(connect.Open(sink));

    // The user asks until the peer has answered two probes of each kind.
    std::atomic<bool> probed{false};
    int rtts = 0;
    int lossProbes = 0;
    std::thread watch([&] {
        while (rtts < 2 || lossProbes < 2) {
            const std::string line = peer.Line();
            if (line.empty()) {
                break;
            }
            rtts += line == "rtt";
            lossProbes += line == "loss probe";
        }
        probed = true;
    });
    int rounds = 0;
    std::set<std::string> wrong;
    connect.Run([&](ITransport& session) {
        for (; !probed; ++rounds) {
            BYTE on = 1;
            if (session.SetOption(TP_OPT_LOSS_STAT, &on) != RV_OK) {
                wrong.insert("loss switch");
            }
            // At most the tick's 10 s: an idle session probes on every tick.
            WORD seconds = static_cast<WORD>(1 + rounds % 10);
            WORD readBack = 0;
            if (session.SetOption(TP_OPT_KEEPALIVE_INTERVAL, &seconds) != RV_OK ||
                session.GetOption(TP_OPT_KEEPALIVE_INTERVAL, &readBack) != RV_OK || readBack != seconds) {
                wrong.insert("keep-alive interval");
            }
            DWORD rtt = 0;
            DWORD total = 0;
            DWORD recent = 0;
            if (session.GetOption(TP_OPT_RTT, &rtt) != RV_OK) {
                wrong.insert("round trip");
            }
            if (session.GetOption(TP_OPT_LOSS_RATE_TOTAL, &total) != RV_OK ||
                session.GetOption(TP_OPT_LOSS_RATE_RECENT, &recent) != RV_OK || total > 100 || recent > 100) {
                wrong.insert("loss rates");
            }
            // Paced, so that a round's log line is no flood.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    watch.join();
    EXPECT_EQ(2, std::min(rtts, 2));
    EXPECT_EQ(2, std::min(lossProbes, 2));
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(std::set<std::string>(), wrong);

    // Answered while the session's thread is held busy: no option waits for it.
    std::atomic<bool> held{false};
    std::atomic<bool> answered{false};
    bool answeredWhileHeld = false;
    NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([&] {
                                             held = true;
                                             answeredWhileHeld = WaitFor([&] { return answered.load(); }, kPatience);
                                             return 0;
                                         }),
                                         IMsgQueue::MP_NORMAL);
    ASSERT_TRUE(WaitFor([&] { return held.load(); }, kPatience));
    connect.Run([&](ITransport& session) {
        WORD seconds = 7;
        WORD readBack = 0;
        DWORD rtt = 0;
        std::string group;
        EXPECT_EQ(RV_OK, session.SetOption(TP_OPT_KEEPALIVE_INTERVAL, &seconds));
        EXPECT_EQ(RV_OK, session.GetOption(TP_OPT_KEEPALIVE_INTERVAL, &readBack));
        EXPECT_EQ(RV_OK, session.GetOption(TP_OPT_RTT, &rtt));
        EXPECT_EQ(RV_OK, session.GetOption(TP_OPT_GROUP_ID, &group));
        EXPECT_EQ(seconds, readBack);
        EXPECT_EQ("room-4", group);
        answered = true;
    });
    OnNetwork([] {});
    EXPECT_TRUE(answeredWhileHeld);
    EXPECT_TRUE(sink.Disconnects().empty());
}

TEST(TcpTPTest, ClientHandshakeFailures)
{
    {
        TPPeer peer({"server-drop"});
        TPConnect connect;
        connect.Start(peer.Port(), "");
        EXPECT_EQ("req 0 ", peer.Line());
        EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_ERROR, connect.Result()) << "connection lost in the handshake";
    }
    {
        TPPeer peer({"server-silent"});
        TPConnect connect;
        connect.Start(peer.Port(), "", 1);
        EXPECT_EQ("req 0 ", peer.Line());
        EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_TIMEOUT, connect.Result()) << "no answer within the time-out";
        EXPECT_EQ("eof", peer.Line()) << "the abandoned handshake closes its connection";
        EXPECT_EQ(1u, connect.connects.Count());
    }
}

TEST(TcpTPTest, ServerServesThePeerAndDropsItWhenSilent)
{
    FastTPClock clock(kFastClock);
    TPEchoServer server;
    std::vector<std::string> args = {"client", std::to_string(server.port), Hex("room-2"), "12"};
    for (size_t size : kSizes) {
        args.push_back(std::to_string(size));
    }
    TPPeer peer(args);
    EXPECT_EQ("resp 1 0", peer.Line());
    for (size_t size : kSizes) {
        EXPECT_EQ("echo " + std::string(size > 255 ? "5 " : "4 ") + std::to_string(size) + " ok", peer.Line());
    }
    ASSERT_EQ(1u, server.connects.Count());
    server.OnSession(0, [](ITransport* session) {
        std::string group;
        EXPECT_EQ(RV_OK, session->GetOption(TP_OPT_GROUP_ID, &group));
        EXPECT_EQ("room-2", group);
    });

    // The peer is silent from now on: the server keeps it alive, then gives up.
    const std::vector<std::string> lines = LinesUntilEof(peer);
    EXPECT_GE(std::count(lines.begin(), lines.end(), "pdu 3"), 2) << "keep-alives while idle";
    EXPECT_EQ(lines.size(), static_cast<size_t>(std::count(lines.begin(), lines.end(), "pdu 3")))
        << "nothing but keep-alives; no disconnect request";
    ASSERT_TRUE(WaitFor([&] { return !server.sink.Disconnects().empty(); }, kPatience));
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_CONNECT_ERROR}, server.sink.Disconnects());
}

TEST(TcpTPTest, ServerLetsUnansweredConnectionsGo)
{
    FastTPClock clock(kFastClock);
    TPEchoServer server;
    // A request whose id starts with a control byte is not answered.
    TPPeer peer({"client-mute", std::to_string(server.port), "01"});
    EXPECT_EQ("eof", peer.Line()) << "no answer, closed after the request wait";
    EXPECT_EQ(0u, server.connects.Count());
}

TEST(TcpTPTest, ClientAndServerThroughASplittingRelay)
{
    FastTPClock clock(kFastClock);
    TPEchoServer server;
    TPPeer relay({"relay", std::to_string(server.port)});
    TPConnect connect;
    MessageSink sink;
    connect.Start(relay.Port(), "room-3");
    ASSERT_TRUE(connect.Open(sink));

    // Every byte travels in a segment of its own.
    std::vector<std::string> sent;
    for (size_t size : {1, 2, 5, 255, 256, 300}) {
        sent.push_back(PeerPayload(size));
        connect.Send(sent.back());
    }
    ASSERT_TRUE(WaitFor([&] { return sink.MessageCount() == sent.size(); }, kPatience));
    EXPECT_EQ(sent, sink.Messages());

    // Idle past the receive time-out: only keep-alives hold the session.
    const auto idle = std::chrono::milliseconds(3 * CTPBase::kRecvTimeout / 2 / kFastClock);
    EXPECT_FALSE(WaitFor([&] { return !sink.Disconnects().empty() || !server.sink.Disconnects().empty(); },
                         idle));
    connect.Send("after idle");
    ASSERT_TRUE(WaitFor([&] { return sink.MessageCount() == sent.size() + 1; }, kPatience));

    // The relay goes quiet: both ends give up on their silent peer.
    connect.Send("mute");
    ASSERT_TRUE(WaitFor([&] { return !sink.Disconnects().empty() && !server.sink.Disconnects().empty(); }, kPatience));
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_CONNECT_ERROR}, sink.Disconnects());
    EXPECT_EQ(std::vector<int>{RV_ERROR_NETWORK_CONNECT_ERROR}, server.sink.Disconnects());
}

} // namespace
