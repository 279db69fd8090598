// TP over UDP end to end: the library's client and server through the
// connection factory, across a python relay that loses, repeats and holds
// back datagrams, and against a server that never answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/connector/connector.h"
#include "net/tp/tp_pdu.h"
#include "net/tp/udp_tp_client.h"
#include "net/tp_mgr.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/tp/tp_test_util.h"

namespace {

// Sends its messages reliably as fast as the session takes them; on the
// network thread.
class ReliableSender : public ITransportSink
{
public:
    explicit ReliableSender(std::vector<std::string> messages) : m_messages(std::move(messages)) {}

    void Start(ITransport* transport)
    {
        m_transport = transport;
        transport->OpenWithSink(this);
        Pump();
    }
    void OnReceive(CDataPackage& /*data*/, ITransport* /*transport*/) override {}
    void OnSend(ITransport* /*transport*/) override { Pump(); }
    void OnDisconnect(int reason, ITransport* /*transport*/) override { disconnect = reason; }

    std::atomic<int> disconnect{0};

private:
    void Pump()
    {
        while (m_next < m_messages.size()) {
            const std::string& message = m_messages[m_next];
            CDataPackage data(static_cast<DWORD>(message.size()), message.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(message.size()));
            const int rv = m_transport->SendDataByUDP(data, DF_RELIABLE, 1, 0);
            if (rv == RV_ERROR_PARTIAL_DATA) {
                return;
            }
            ASSERT_EQ(RV_OK, rv);
            ++m_next;
        }
    }

    const std::vector<std::string> m_messages;
    size_t m_next = 0;
    ITransport* m_transport = nullptr;
};

// A TP-over-UDP connect started on the network thread: the results and
// the connected session's callbacks come there.
class UdpTPConnect
{
public:
    UdpTPConnect(unsigned short port, const std::string& name)
    {
        OnNetwork([&] {
            ASSERT_EQ(RV_OK, CTPMgr::Instance()->Connect(CT_TP_UDP, m_connector.ParaOut(), TS_USER_THREAD));
            CTimeValueWrapper none(0L);
            m_connector->AsyncConnect(&connects, CNetAddress("127.0.0.1", port), &none, name, nullptr);
        });
    }
    ~UdpTPConnect()
    {
        OnNetwork([this] {
            for (size_t i = 0; i < connects.Count(); ++i) {
                if (connects.At(i).transport.Get() != nullptr) {
                    connects.At(i).transport->Disconnect(0);
                }
            }
            connects.Clear();
            m_connector->CancelConnect();
            m_connector = nullptr;
        });
        FlushDeferredDeletes();
    }
    UdpTPConnect(const UdpTPConnect&) = delete;
    UdpTPConnect& operator=(const UdpTPConnect&) = delete;

    // The connect's result, once it came (-1 when it did not).
    int Result()
    {
        if (!WaitFor([this] { return connects.Count() > 0; }, kPatience)) {
            return -1;
        }
        return connects.At(0).result;
    }

    RecordingConnectSink connects;

private:
    CSmartPointer<IConnector> m_connector;
};

// A bare TP-over-UDP client on a socket of its own: it sends connect
// requests when told and reads the server's connect responses and
// disconnect requests, passing over any other datagram. A request is its
// type, the group's length and the group.
class ConnReqClient
{
public:
    ConnReqClient(unsigned short port, const std::string& group)
        : m_fd(socket(AF_INET, SOCK_DGRAM, 0)),
          m_request(std::string(1, TP_PDU_CONN_REQ) + static_cast<char>(group.size()) + group)
    {
        const CNetAddress server("127.0.0.1", port);
        EXPECT_EQ(0, connect(m_fd, reinterpret_cast<const sockaddr*>(server.GetPtr()), server.GetSize()));
    }
    ~ConnReqClient() { close(m_fd); }
    ConnReqClient(const ConnReqClient&) = delete;
    ConnReqClient& operator=(const ConnReqClient&) = delete;

    void Request()
    {
        EXPECT_EQ(static_cast<ssize_t>(m_request.size()), send(m_fd, m_request.data(), m_request.size(), 0));
    }

    // Any other datagram of the session, as one PDU.
    void Send(const std::string& datagram)
    {
        EXPECT_EQ(static_cast<ssize_t>(datagram.size()), send(m_fd, datagram.data(), datagram.size(), 0));
    }

    // "resp" or "disconnect REASON"; empty when nothing came in time.
    std::string Next()
    {
        for (std::string datagram = Datagram(); !datagram.empty(); datagram = Datagram()) {
            if (datagram[0] == TP_PDU_CONN_RESP) {
                return "resp";
            }
            if (datagram.size() >= 5 && datagram[0] == TP_PDU_DISCONN_REQ) {
                int32_t reason = 0;
                std::memcpy(&reason, datagram.data() + 1, sizeof(reason));
                return "disconnect " + std::to_string(reason);
            }
        }
        return std::string();
    }

    // The next datagram from the server; empty when nothing came in time.
    std::string Datagram()
    {
        pollfd readable{m_fd, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count())) <= 0) {
            return std::string();
        }
        char datagram[2048];
        const ssize_t n = recv(m_fd, datagram, sizeof(datagram), 0);
        return std::string(datagram, n > 0 ? static_cast<size_t>(n) : 0);
    }

private:
    const int m_fd;
    const std::string m_request;
};

// Seeded messages of 1 to 5,000 bytes, 2 MiB in all.
std::vector<std::string> Messages()
{
    std::mt19937 random(23);
    std::uniform_int_distribution<size_t> size(1, 5000);
    std::vector<std::string> messages;
    size_t total = 0;
    while (total < 2 * 1024 * 1024) {
        messages.push_back(PeerPayload(size(random)));
        total += messages.back().size();
    }
    return messages;
}

TEST(UdpTPTest, ReliableMessagesCrossALossyRelayWhole)
{
    TPEchoServer server(LB_CURRENT_THREAD, CT_TP_UDP, false);
    // 5 % lost, 2 % twice, 10 % held back.
    TPPeer relay({"relay", std::to_string(server.port), "24", "5", "2", "10"}, kUdpRelayScript);
    const unsigned short port = relay.Port();
    ASSERT_NE(0, port);

    const std::vector<std::string> messages = Messages();
    ReliableSender sender(messages);
    UdpTPConnect connect(port, "room-1");
    ASSERT_EQ(RV_OK, connect.Result());
    OnNetwork([&] { sender.Start(connect.connects.At(0).transport.Get()); });

    ASSERT_TRUE(WaitFor([&] { return server.sink.MessageCount() >= messages.size(); }, kPatience))
        << server.sink.MessageCount() << " of " << messages.size();
    EXPECT_TRUE(server.sink.Messages() == messages) << "whole, in order, boundaries kept";
    EXPECT_TRUE(server.sink.Disconnects().empty());
    EXPECT_EQ(0, sender.disconnect.load());
}

TEST(UdpTPTest, ClientGivesUpOnASilentServer)
{
    // Ten times faster: the requests go 10 ms apart.
    const DWORD rate = 10;
    FastTPClock fast(rate);
    TPPeer silent({"silent"}, kUdpRelayScript);
    const unsigned short port = silent.Port();
    ASSERT_NE(0, port);
    UdpTPConnect connect(port, "room-1");
    EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_ERROR, connect.Result());

    std::vector<std::string> lines;
    for (std::string line = silent.ReadLine(1000); !line.empty(); line = silent.ReadLine(1000)) {
        lines.push_back(line);
    }
    ASSERT_EQ(CUdpTPClient::kMaxConnReqs, lines.size());
    int ms = 0;
    int type = -1;
    ASSERT_EQ(2, sscanf(lines.back().c_str(), "datagram %d %d", &ms, &type));
    EXPECT_EQ(0, type) << "connect requests only";
    EXPECT_GE(ms, static_cast<int>((CUdpTPClient::kMaxConnReqs - 1) * CUdpTPClient::kConnReqInterval / rate * 9 / 10));
    EXPECT_EQ(1u, connect.connects.Count()) << "one outcome";
}

TEST(UdpTPTest, ServerAnswersRepeatedRequestsAndEndsTheSessionOnALateOne)
{
    // TP time moves only as the test says: the requests come 60 s and 130 s
    // after the first, the client never silent for the two minutes that
    // would end the session on their own.
    HeldTPClock clock;
    TPEchoServer server(LB_CURRENT_THREAD, CT_TP_UDP, false);
    ConnReqClient client(server.port, "room-1");
    std::vector<std::string> replies;
    for (const LONGLONG gap : {0, 60000, 70000}) {
        clock.Advance(gap);
        client.Request();
        replies.push_back(client.Next());
        // The server is done with the request before its time moves on.
        ASSERT_TRUE(WaitFor([&] { return server.connects.Count() > 0; }, kPatience));
        server.OnSession(0, [](ITransport*) {});
    }
    for (int i = 0; i < CTPUdpBase::kDisconnCopies; ++i) {
        replies.push_back(client.Next());
    }
    const std::vector<std::string> disconnects(CTPUdpBase::kDisconnCopies, "disconnect 0");
    std::vector<std::string> expected = {"resp", "resp", "resp"};
    expected.insert(expected.end(), disconnects.begin(), disconnects.end());
    EXPECT_EQ(expected, replies);
    ASSERT_TRUE(WaitFor([&] { return !server.sink.Disconnects().empty(); }, kPatience));
    EXPECT_EQ(std::vector<int>{RV_ERROR_FAILURE}, server.sink.Disconnects());
    EXPECT_EQ(1u, server.connects.Count()) << "one session for the listener";
}

// A TP-over-UDP listener started on a task thread, as a user's thread
// listens: each session reaches that thread through a thread proxy, opened
// with `sink`. The sessions and the listener end there with the object.
class UserThreadTPListener
{
public:
    UserThreadTPListener() : port(FreeLoopbackPort())
    {
        connects.SetOnIndication([this](int result, ITransport* transport) {
            if (RV_SUCCEEDED(result)) {
                transport->OpenWithSink(&sink);
            }
        });
        user.Run([this] {
            EXPECT_EQ(RV_OK, CTPMgr::Instance()->Listen(CT_TP_UDP, m_acceptor.ParaOut(), TS_USER_THREAD,
                                                        LB_CURRENT_THREAD));
            if (m_acceptor.Get() != nullptr) {
                EXPECT_EQ(RV_OK, m_acceptor->StartListen(&connects, CNetAddress("127.0.0.1", port)));
            }
        });
    }
    ~UserThreadTPListener()
    {
        user.Run([this] {
            for (size_t i = 0; i < connects.Count(); ++i) {
                connects.At(i).transport->Disconnect(0);
            }
            connects.Clear();
            if (m_acceptor.Get() != nullptr) {
                m_acceptor->StopListen(0);
            }
            m_acceptor = nullptr;
        });
    }
    UserThreadTPListener(const UserThreadTPListener&) = delete;
    UserThreadTPListener& operator=(const UserThreadTPListener&) = delete;

    // The first session's proxy, held until the object ends; for the task
    // thread only. Null when none came.
    ITransport* Session()
    {
        if (!WaitFor([this] { return connects.Count() > 0; }, kPatience)) {
            return nullptr;
        }
        return connects.At(0).transport.Get();
    }

    TaskThread user;
    MessageSink sink;
    RecordingConnectSink connects;
    const unsigned short port;

private:
    CSmartPointer<IAcceptor> m_acceptor;
};

// The user's thread changes the settings of a session its listener handed
// it through a thread proxy, and reads its state, round after round, while
// the network thread works the session: the peer asks to connect again
// (which reads the group anew), sends channel segments (read by the
// delivery order) and leaves the user's reliable messages unacknowledged
// (which fill the send buffer). Each option is answered at once, and a
// setting changed before a send applies to that send; ThreadSanitizer sees
// every option's fields kept apart from the network thread's.
TEST(UdpTPTest, SessionOptionsChangedOnTheUsersThreadWhileThePeerSends)
{
    UserThreadTPListener listener;
    ConnReqClient peer(listener.port, "room-5");
    peer.Request();
    ASSERT_EQ("resp", peer.Next());
    ITransport* session = listener.Session();
    ASSERT_NE(nullptr, session);

    const int kPeerRounds = 20;
    std::atomic<bool> done{false};
    std::vector<std::string> replies;
    std::thread talk([&] {
        DWORD seq = 0;
        for (int round = 0; round < kPeerRounds; ++round) {
            peer.Request();
            replies.push_back(peer.Next());
            for (int i = 0; i < 5; ++i) {
                peer.Send(ChannelSegment(seq++, "c"));
            }
        }
        done = true;
    });
    int rounds = 0;
    std::set<std::string> wrong;
    listener.user.Run([&] {
        for (; !done; ++rounds) {
            BYTE order = static_cast<BYTE>(rounds & 1);
            WORD callbackTime = static_cast<WORD>(200 + rounds % 800);
            WORD packetSize = static_cast<WORD>(100 + rounds % 1000);
            if (session->SetOption(TP_OPT_RECV_ORDER, &order) != RV_OK ||
                session->SetOption(TP_OPT_RECV_CALLBACK_TIME, &callbackTime) != RV_OK ||
                session->SetOption(TP_OPT_MAX_PACKET_SIZE, &packetSize) != RV_OK) {
                wrong.insert("settings");
            }
            // Small: the buffer takes thousands before it is full.
            CDataPackage data(1, "m", CDataPackage::DONT_DELETE, 1);
            if (session->SendDataByUDP(data, DF_RELIABLE, 1, 0) != RV_OK) {
                wrong.insert("reliable send");
            }
            int buffered = -1;
            if (session->GetOption(TP_OPT_TRANSPORT_SND_BUF_LEN, &buffered) != RV_OK || buffered < 0) {
                wrong.insert("send buffer");
            }
            std::string group;
            if (session->GetOption(TP_OPT_GROUP_ID, &group) != RV_OK || group != "room-5") {
                wrong.insert("group");
            }
            // Paced, so that the rounds spread over the peer's.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    talk.join();
    EXPECT_GT(rounds, 0);
    EXPECT_EQ(std::set<std::string>(), wrong);
    EXPECT_EQ(std::vector<std::string>(kPeerRounds, "resp"), replies);
    EXPECT_TRUE(WaitFor([&] { return listener.sink.MessageCount() > 0; }, kPatience))
        << "channel segments delivered";

    // The packet size set just before a send cuts that send: 100 + 100 + 50.
    listener.user.Run([&] {
        WORD packetSize = 100;
        EXPECT_EQ(RV_OK, session->SetOption(TP_OPT_MAX_PACKET_SIZE, &packetSize));
        const std::string message(250, 'z');
        CDataPackage data(250, message.data(), CDataPackage::DONT_DELETE, 250);
        EXPECT_EQ(RV_OK, session->SendDataByUDP(data, DF_RELIABLE, 1, 0));
    });
    std::vector<size_t> pieces;
    while (pieces.size() < 3) {
        const std::string datagram = peer.Datagram();
        if (datagram.empty()) {
            break;
        }
        if (datagram.back() == 'z') {
            pieces.push_back(datagram.size() - CTPPduBase::GetFixLength(static_cast<BYTE>(datagram[0])));
        }
    }
    EXPECT_EQ((std::vector<size_t>{100, 100, 50}), pieces);
}

TEST(UdpTPTest, EmptyGroupIsRefusedAtConnect)
{
    TPPeer silent({"silent"}, kUdpRelayScript);
    UdpTPConnect connect(silent.Port(), "");
    EXPECT_EQ(RV_ERROR_INVALID_ARG, connect.Result());
    EXPECT_EQ("", silent.ReadLine(500)) << "nothing sent";
}

} // namespace
