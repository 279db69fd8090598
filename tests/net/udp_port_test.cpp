#include "net/transport/udp_port_manager.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/acceptor/acceptor.h"
#include "net/network_thread_manager.h"
#include "net/tp_mgr.h"
#include "net/transport/udp_port.h"
#include "net/transport/udp_transport.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/udp_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

// Sends `lines` (one datagram each, "socket index:text") from sockets of its
// own to 127.0.0.1:port, prints each socket's port, then every reply.
std::string ClientScript(unsigned short port, int sockets, const std::string& datagrams)
{
    return "import socket\n"
           "ss = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in range(" +
           std::to_string(sockets) +
           ")]\n"
           "for s in ss:\n"
           "    s.bind(('127.0.0.1', 0)); s.settimeout(10); print(s.getsockname()[1])\n"
           "for item in '" +
           datagrams +
           "'.split(','):\n"
           "    i, text = item.split(':')\n"
           "    ss[int(i)].sendto(text.encode(), ('127.0.0.1', " +
           std::to_string(port) +
           "))\n"
           "for s in ss:\n"
           "    print(s.recvfrom(65535)[0].decode())\n";
}

class NullAcceptor : public IAcceptor
{
public:
    uint32_t AddReference() override { return 1; }
    uint32_t ReleaseReference() override { return 1; }
    BOOL IsConnector() const override { return FALSE; }
    int StartListen(IAcceptorConnectorSink*, const CNetAddress&) override { return RV_OK; }
    int StopListen(int) override { return RV_OK; }
};

int SendText(ITransport* transport, const std::string& text)
{
    CDataPackage data(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                      static_cast<DWORD>(text.size()));
    return transport->SendData(data);
}

class UdpPortTest : public ::testing::Test
{
protected:
    // The echo server, started on first use.
    CNetAddress Echo()
    {
        if (!m_echo) {
            m_echo.reset(new PythonPeer(kUdpEchoServer));
            m_echoPort = static_cast<unsigned short>(std::atoi(m_echo->ReadLine().c_str()));
        }
        return Loopback(m_echoPort);
    }

    // A transport to the echo server, opened with `sink` on the network thread.
    CSmartPointer<CUdpTransport> ConnectToEcho(const CNetAddress* local = nullptr)
    {
        const CNetAddress echo = Echo();
        CSmartPointer<CUdpTransport> held;
        OnNetwork([&] {
            CUdpTransport* transport = nullptr;
            if (CUdpPortManager::Instance()->Connect(echo, local, transport) == RV_OK) {
                held = transport;
                held->OpenWithSink(&sink);
            }
        });
        return held;
    }

    // A transport opened with `sink` on `thread`, where its port then lives,
    // to a port nobody listens on: the connected socket learns of it by
    // ICMP, so a send after the first is refused and ends the transport.
    CSmartPointer<CUdpTransport> ConnectToNobody(CThreadWrapper* thread = NetworkThread())
    {
        const unsigned short closed = FreeLoopbackPort();
        CSmartPointer<CUdpTransport> held;
        OnThread(thread, [&] {
            CUdpTransport* made = nullptr;
            ASSERT_EQ(0, CUdpPortManager::Instance()->Connect(Loopback(closed), nullptr, made));
            held = made;
            held->OpenWithSink(&sink);
        });
        return held;
    }

    void Close(CSmartPointer<CUdpTransport>& transport)
    {
        OnNetwork([&] {
            transport->Disconnect(0);
            transport = nullptr;
        });
    }

    void TearDown() override
    {
        OnNetwork([&] { listener.Clear(); });
        FlushDeferredDeletes();
    }

    // A network thread other than the ports'.
    static CThreadWrapper* OtherThread()
    {
        std::vector<CThreadWrapper*> threads;
        CThreadManager::Instance()->GetNetworkThreadList(threads);
        EXPECT_GE(threads.size(), 2u);
        return threads[0] == NetworkThread() ? threads[1] : threads[0];
    }

    // Binds the transport's user side to `thread`, from the thread it is
    // bound to now (`from`).
    static int BindTo(CUdpTransport* transport, CThreadWrapper* thread, CThreadWrapper* from = NetworkThread())
    {
        return RunOnThread(from, [&] {
            CBindThreadOptParam param(thread, LB_CURRENT_THREAD, "");
            return transport->SetOption(TP_OPT_BIND_THREAD, &param);
        });
    }

    RecordingTransportSink sink;
    RecordingConnectSink listener;
    NullAcceptor acceptor;
    unsigned short m_echoPort = 0;

private:
    std::unique_ptr<PythonPeer> m_echo;
};

TEST_F(UdpPortTest, ConnectedTransportExchangesDatagramsWithItsPeer)
{
    CSmartPointer<CUdpTransport> transport = ConnectToEcho();
    ASSERT_NE(nullptr, transport.Get());
    const std::string big(65507, 'x');
    int rv = -1;
    OnNetwork([&] { rv = SendText(transport.Get(), "hello"); });
    EXPECT_EQ(0, rv);
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "hello"; }));
    OnNetwork([&] { rv = SendText(transport.Get(), big); });
    EXPECT_EQ(0, rv);
    ASSERT_TRUE(WaitFor([&] { return sink.Received().size() == 5 + big.size(); }));
    EXPECT_EQ(big.size(), sink.LargestRead());

    DWORD type = 0;
    CNetAddress peer;
    OS_THREAD_ID thread = 0;
    OnNetwork([&] {
        transport->GetOption(TP_OPT_TRANSPORT_TYPE, &type);
        transport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer);
        transport->GetOption(TP_OPT_BIND_THREAD, &thread);
    });
    EXPECT_EQ(CT_UDP, type);
    EXPECT_EQ(m_echoPort, peer.GetPort());
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), thread));
    Close(transport);
}

TEST_F(UdpPortTest, EmptyPackageSendsNothingAndClosedTransportAnswersClosed)
{
    CSmartPointer<CUdpTransport> transport = ConnectToEcho();
    ASSERT_NE(nullptr, transport.Get());
    LogCapture log;
    int emptyRv = -1, sendRv = 0, setRv = 0, getRv = 0;
    OnNetwork([&] {
        emptyRv = SendText(transport.Get(), "");
        transport->Disconnect(0);
        sendRv = SendText(transport.Get(), "late");
        int size = 4096;
        setRv = transport->SetOption(TP_OPT_TRANSPORT_RCV_BUF_LEN, &size);
        DWORD type = 0;
        getRv = transport->GetOption(TP_OPT_TRANSPORT_TYPE, &type);
    });
    EXPECT_EQ(0, emptyRv);
    EXPECT_EQ(1u, log.Count("iovNum > 0"));
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, sendRv);
    EXPECT_EQ(1u, log.Count("socket is invalid. port="));
    EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_CLOSE, setRv);
    EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_CLOSE, getRv);
    // The last transport gone, the port has left the manager.
    EXPECT_EQ(1u, log.Count("transport & acceptor empty."));
    OnNetwork([&] { transport = nullptr; });
    EXPECT_TRUE(sink.Events().empty());
}

TEST_F(UdpPortTest, UnreachablePeerEndsTheTransportWith20001)
{
    CSmartPointer<CUdpTransport> transport = ConnectToNobody();
    ASSERT_NE(nullptr, transport.Get());
    for (int i = 0; i < 50 && sink.CountOf("disconnect:20001") == 0; ++i) {
        OnNetwork([&] { SendText(transport.Get(), "ping"); });
        WaitFor([&] { return sink.CountOf("disconnect:20001") > 0; }, std::chrono::milliseconds(20));
    }
    EXPECT_EQ(1u, sink.CountOf("disconnect:20001"));
    int rv = 0;
    OnNetwork([&] {
        rv = SendText(transport.Get(), "again");
        transport = nullptr;
    });
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, rv);
}

TEST_F(UdpPortTest, ListeningPortIndicatesEachNewPeerAndRoutesByAddressPair)
{
    const CNetAddress local = Loopback(FreeLoopbackPort());
    int rv = -1;
    listener.SetOnIndication([&](int, ITransport* transport) {
        // Opened during the indication, so the first datagram reaches it.
        transport->OpenWithSink(&sink);
    });
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, local); });
    ASSERT_EQ(0, rv);
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, local); });
    EXPECT_EQ(RV_ERROR_ALREADY_INITIALIZED, rv);

    // Each reply goes back through the transport of its sender.
    sink.SetOnReceive([](ITransport* transport) { SendText(transport, "ack"); });
    PythonPeer client(ClientScript(local.GetPort(), 2, "0:a,1:b,0:c"));
    const std::string first = client.ReadLine();
    const std::string second = client.ReadLine();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_EQ("ack", client.ReadLine());
    EXPECT_EQ("ack", client.ReadLine());
    ASSERT_TRUE(WaitFor([&] { return sink.Received().size() == 3; }));
    EXPECT_EQ(2u, listener.Count());
    for (size_t i = 0; i < listener.Count(); ++i) {
        EXPECT_EQ(0, listener.At(i).result);
        CNetAddress peer;
        OnNetwork([&] { listener.At(i).transport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer); });
        EXPECT_EQ(i == 0 ? first : second, std::to_string(peer.GetPort()));
    }

    LogCapture log;
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StopListen(local); });
    EXPECT_EQ(0, rv);
    EXPECT_EQ(1u, log.Count("transport empty."));
    EXPECT_TRUE(sink.Events().size() == 3u);  // disconnects are not reported
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StopListen(local); });
    EXPECT_EQ(0, rv);
}

TEST_F(UdpPortTest, AQueuedBurstArrivesWholeAndInOrderWhateverTheSizesAndTheAnswersLeaveInOrder)
{
    const CNetAddress local = Loopback(FreeLoopbackPort());
    int rv = -1;
    listener.SetOnIndication([&](int, ITransport* transport) { transport->OpenWithSink(&sink); });
    // Each datagram is answered with the count so far, while the burst is handed on.
    int answered = 0;
    sink.SetOnReceive([&](ITransport* transport) { SendText(transport, std::to_string(++answered)); });
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, local); });
    ASSERT_EQ(0, rv);
    std::string expected;
    size_t datagrams = 0;
    const size_t sizes[] = {1, 1450, 65507, 0, 3000, 700};
    for (int i = 0; i < 24; ++i) {
        expected += std::string(sizes[i % 6], static_cast<char>('a' + i % 26));
        datagrams += sizes[i % 6] > 0 ? 1 : 0;
    }
    // Datagram i is sizes[i % 6] bytes of the letter i % 26; the largest a
    // datagram can be, and an empty one, among them. The network thread
    // waits until all are queued (within the socket's buffer), so that it
    // reads them in batches.
    std::unique_ptr<PythonPeer> client;
    OnNetwork([&] {
        client.reset(new PythonPeer("import socket\n"
                                    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                    "sizes = [1, 1450, 65507, 0, 3000, 700]\n"
                                    "for i in range(24):\n"
                                    "    s.sendto(bytes([97 + i % 26]) * sizes[i % 6], ('127.0.0.1', " +
                                    std::to_string(local.GetPort()) +
                                    "))\n"
                                    "print('sent')\n"
                                    "s.settimeout(20)\n"
                                    "print(' '.join(s.recvfrom(100)[0].decode() for _ in range(20)))\n"));
        EXPECT_EQ("sent", client->ReadLine());
    });
    ASSERT_TRUE(WaitFor([&] { return sink.ReceivedSize() >= expected.size(); }));
    EXPECT_TRUE(sink.Received() == expected);
    ASSERT_EQ(20u, datagrams);
    EXPECT_EQ(datagrams, sink.CountOf("receive"));
    EXPECT_EQ("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", client->ReadLine());
    EXPECT_EQ(1u, listener.Count());
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StopListen(local); });
}

TEST_F(UdpPortTest, AFloodOfSendersMakesAtMostTheCapOfTransports)
{
    const CNetAddress local = Loopback(FreeLoopbackPort());
    int rv = -1;
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, local); });
    ASSERT_EQ(0, rv);
    LogCapture log;
    // One datagram from each new socket, one open at a time, in paced rounds
    // until the test has seen enough: a busy machine's socket buffer drops
    // many of them.
    TempFolder folder;
    const std::string stop = folder / "stop";
    PythonPeer flood("import os, socket, time\n"
                     "n = 0\n"
                     "while n < 50000 and not os.path.exists('" + stop + "'):\n"
                     "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                     "    s.sendto(b'x', ('127.0.0.1', " + std::to_string(local.GetPort()) + "))\n"
                     "    s.close()\n"
                     "    n += 1\n"
                     "    if n % 50 == 0:\n"
                     "        time.sleep(0.002)\n"
                     "print('done', flush=True)\n");
    // The port is stopped whatever came through, so that nothing leaks.
    EXPECT_TRUE(WaitFor([&] { return listener.Count() >= CUdpPort::kMaxPeers && log.Count("dropped") > 0; },
                        std::chrono::seconds(60)));
    WriteWholeFile(stop, "");
    EXPECT_EQ("done", flood.ReadLine());
    EXPECT_EQ(CUdpPort::kMaxPeers, listener.Count());
    OnNetwork([&] { CUdpPortManager::Instance()->StopListen(local); });
}

TEST_F(UdpPortTest, ConnectThroughAListeningPortSharesItsSocket)
{
    const CNetAddress local = Loopback(FreeLoopbackPort());
    int rv = -1;
    OnNetwork([&] { rv = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, local); });
    ASSERT_EQ(0, rv);
    CSmartPointer<CUdpTransport> transport = ConnectToEcho(&local);
    ASSERT_NE(nullptr, transport.Get());
    CNetAddress bound;
    OnNetwork([&] {
        transport->GetOption(TP_OPT_TRANSPORT_LOCAL_ADDR, &bound);
        CUdpTransport* again = nullptr;
        rv = CUdpPortManager::Instance()->Connect(Loopback(m_echoPort), &local, again);
    });
    EXPECT_EQ(local.GetPort(), bound.GetPort());
    EXPECT_EQ(RV_ERROR_FOUND, rv);

    OnNetwork([&] { SendText(transport.Get(), "shared"); });
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "shared"; }));
    // The echo server is a known peer here, not a new one.
    EXPECT_EQ(0u, listener.Count());

    LogCapture log;
    OnNetwork([&] { CUdpPortManager::Instance()->StopListen(local); });
    EXPECT_EQ(0u, log.Count("transport empty."));
    OnNetwork([&] { SendText(transport.Get(), "still"); });
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "sharedstill"; }));
    Close(transport);
    EXPECT_EQ(1u, log.Count("transport & acceptor empty."));
}

TEST_F(UdpPortTest, TransportBoundToAnotherThreadGetsCopiesThere)
{
    CThreadWrapper* other = OtherThread();
    CSmartPointer<CUdpTransport> transport = ConnectToEcho();
    ASSERT_NE(nullptr, transport.Get());
    ASSERT_EQ(0, BindTo(transport.Get(), other));
    OS_THREAD_ID socketThread = 0;
    RunOnThread(other, [&] {
        transport->GetOption(TP_OPT_BIND_THREAD, &socketThread);
        return SendText(transport.Get(), "moved");
    });
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), socketThread));
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "moved"; }));
    EXPECT_TRUE(sink.AllOn(other->GetId()));
    RunOnThread(other, [&] {
        transport->Disconnect(0);
        transport = nullptr;
        return 0;
    });
}

// The user moves a transport between its own thread and the port's while
// the echoes of its datagrams arrive: each is delivered once, whichever
// thread the transport was bound to when it came.
TEST_F(UdpPortTest, DatagramsArrivingDuringRebindsAreEachDeliveredOnce)
{
    CThreadWrapper* other = OtherThread();
    CSmartPointer<CUdpTransport> transport = ConnectToEcho();
    ASSERT_NE(nullptr, transport.Get());
    ASSERT_EQ(0, BindTo(transport.Get(), other));
    const int rounds = 100;
    const int perRound = 5;
    // Every datagram a number of kWidth digits.
    constexpr size_t kWidth = 5;
    std::vector<std::string> expected;
    for (int round = 0; round < rounds; ++round) {
        RunOnThread(other, [&] {
            for (int i = 0; i < perRound; ++i) {
                char text[8];
                snprintf(text, sizeof(text), "%05d", round * perRound + i);
                expected.push_back(text);
                SendText(transport.Get(), text);
            }
            return 0;
        });
        ASSERT_EQ(0, BindTo(transport.Get(), NetworkThread(), other));
        ASSERT_EQ(0, BindTo(transport.Get(), other));
    }
    const size_t total = expected.size() * kWidth;
    ASSERT_TRUE(WaitFor([&] { return sink.ReceivedSize() >= total; }));
    // Late duplicates would come behind the rest.
    OnNetwork([] {});
    RunOnThread(other, [] { return 0; });
    const std::string received = sink.Received();
    std::vector<std::string> delivered;
    for (size_t at = 0; at + kWidth <= received.size(); at += kWidth) {
        delivered.push_back(received.substr(at, kWidth));
    }
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(expected, delivered);
    RunOnThread(other, [&] {
        transport->Disconnect(0);
        transport = nullptr;
        return 0;
    });
}

// The port's thread closes the transport after a refused send while the
// bound thread goes on sending: its sends end as closed, and nothing else
// happens to it.
TEST_F(UdpPortTest, ABoundTransportClosedOnThePortsThreadAnswersClosed)
{
    CThreadWrapper* other = OtherThread();
    CSmartPointer<CUdpTransport> transport = ConnectToNobody();
    ASSERT_NE(nullptr, transport.Get());
    ASSERT_EQ(0, BindTo(transport.Get(), other));
    int rv = -1;
    RunOnThread(other, [&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((rv = SendText(transport.Get(), "ping")) == RV_OK && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::yield();
        }
        return 0;
    });
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, rv);
    EXPECT_TRUE(WaitFor([&] { return sink.CountOf("disconnect:20001") == 1; }));
    RunOnThread(other, [&] {
        transport = nullptr;
        return 0;
    });
}

// The port's thread closes a transport bound to another thread after a
// refused send. Its user hears of it on the bound thread, where it calls the
// transport, and only while it holds it: a user that disconnects as soon as
// its sends are refused hears nothing more, however the two threads meet.
TEST_F(UdpPortTest, APortsThreadCloseReachesItsUserOnTheBoundThreadUnlessItDisconnectedFirst)
{
    CThreadWrapper* other = OtherThread();
    const bool cases[] = {false, true};
    // Each case waits twice: for a refused send, then for the close.
    const std::chrono::milliseconds wait = CaseWait(2 * std::size(cases));
    for (const bool disconnect : cases) {
        SCOPED_TRACE(disconnect ? "disconnecting" : "holding");
        CSmartPointer<CUdpTransport> transport = ConnectToNobody();
        ASSERT_NE(nullptr, transport.Get());
        ASSERT_EQ(0, BindTo(transport.Get(), other));
        const size_t heard = sink.CountOf("disconnect:20001");
        RunOnThread(other, [&] {
            const auto giveUp = std::chrono::steady_clock::now() + wait;
            while (SendText(transport.Get(), "ping") == RV_OK && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
            }
            if (disconnect) {
                transport->Disconnect(0);
            }
            return 0;
        });
        if (disconnect) {
            // What either thread had on its way has arrived.
            OnNetwork([] {});
            RunOnThread(other, [] { return 0; });
            EXPECT_EQ(heard, sink.CountOf("disconnect:20001"));
        } else {
            EXPECT_TRUE(WaitFor([&] { return sink.CountOf("disconnect:20001") == heard + 1; }, wait));
        }
        EXPECT_TRUE(sink.AllOn(other->GetId()));
        RunOnThread(other, [&] {
            transport = nullptr;
            return 0;
        });
    }
}

// The user's thread binds a transport to one network thread and back again
// while the port's thread closes it after a refused send: each load counted
// is given back once, on the thread it was counted on.
TEST_F(UdpPortTest, TheLoadOfATransportClosedWhileItsUserBindsItIsGivenBackOnce)
{
    CThreadWrapper* other = OtherThread();
    const auto load = [](CThreadWrapper* thread) {
        DWORD count = 0;
        EXPECT_EQ(0, CNetworkThreadManager::Instance()->GetThreadLoad(thread->GetId(), count));
        return count;
    };
    const DWORD portLoad = load(NetworkThread());
    const DWORD otherLoad = load(other);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        CSmartPointer<CUdpTransport> transport = ConnectToNobody();
        ASSERT_NE(nullptr, transport.Get());
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
            NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([transport] { return SendText(transport.Get(), "ping"); }),
                                                 IMsgQueue::MP_NORMAL);
            CBindThreadOptParam param(i % 2 == 0 ? other : NetworkThread(), LB_CURRENT_THREAD, "");
            if (transport->SetOption(TP_OPT_BIND_THREAD, &param) != RV_OK) {
                break;
            }
        }
        ASSERT_TRUE(WaitFor([&] { return sink.CountOf("disconnect:20001") == static_cast<size_t>(round + 1); }));
        OnNetwork([&] { transport = nullptr; });
    }
    EXPECT_EQ(portLoad, load(NetworkThread()));
    EXPECT_EQ(otherLoad, load(other));
}

// Another thread asks an option of a transport's socket while the port's
// thread is busy, then closes the transport as a socket error does: the
// question is answered at once, without the port's thread, and once the
// port has let the transport go the same question finds it closed. The
// question comes from the thread a transport is bound to, or through a
// thread proxy from its user's thread while the transport stays bound to
// the port's thread.
TEST_F(UdpPortTest, SocketOptionsAskedOffThePortsThreadAreAnsweredWhileItIsBusyAndClosedAfter)
{
    CThreadWrapper* other = OtherThread();
    const struct {
        const char* name;
        std::function<int(ITransport*)> ask;
    } cases[] = {
        {"alive",
         [](ITransport* t) {
             bool alive = false;
             return t->GetOption(TP_OPT_TRANSPORT_ALIVE, &alive);
         }},
        {"handle",
         [](ITransport* t) {
             OS_HANDLE fd = OS_INVALID_HANDLE;
             return t->GetOption(TP_OPT_TRANSPORT_FD, &fd);
         }},
        {"local address",
         [](ITransport* t) {
             CNetAddress local;
             return t->GetOption(TP_OPT_TRANSPORT_LOCAL_ADDR, &local);
         }},
        {"bytes waiting",
         [](ITransport* t) {
             DWORD count = 0;
             return t->GetOption(TP_OPT_TRANSPORT_FIO_NREAD, &count);
         }},
        {"send buffer",
         [](ITransport* t) {
             int size = 0;
             return t->GetOption(TP_OPT_TRANSPORT_SND_BUF_LEN, &size);
         }},
        {"set receive buffer",
         [](ITransport* t) {
             int size = 65536;
             return t->SetOption(TP_OPT_TRANSPORT_RCV_BUF_LEN, &size);
         }},
        {"set type of service",
         [](ITransport* t) {
             int tos = 0x10;
             return t->SetOption(TP_OPT_TRANSPORT_TOS, &tos);
         }},
    };
    IMsgQueue* portQueue = NetworkThread()->GetMsgQueue();
    // A question that waits for the port's thread holds it to the end of
    // its case's share of the wait.
    const std::chrono::milliseconds hold = CaseWait(2 * std::size(cases));
    for (const bool proxied : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (proxied ? ", through a thread proxy" : ", bound elsewhere"));
            UserThreadConnect user(CT_UDP);
            // What is asked, on which thread, and the UDP transport under it.
            CSmartPointer<ITransport> asked;
            CThreadWrapper* asking = nullptr;
            CSmartPointer<CUdpTransport> transport;
            if (proxied) {
                ASSERT_TRUE(user.Start(Echo(), &sink));
                asked = user.proxy;
                asking = user.task.Get();
                ITransport* lower = nullptr;
                user.task.Run([&] { asked->GetOption(TP_OPT_LOWER_TRANSPORT, &lower); });
                transport = static_cast<CUdpTransport*>(lower);
            } else {
                transport = ConnectToEcho();
                ASSERT_NE(nullptr, transport.Get());
                ASSERT_EQ(0, BindTo(transport.Get(), other));
                asked = transport.Get();
                asking = other;
            }
            std::atomic<bool> held{false};
            std::atomic<bool> answered{false};
            bool heldOut = false;
            // Holds the port's thread until the question was answered, or
            // waits in its queue, then closes the transport.
            portQueue->Post(new CFuncMsg([&] {
                                held = true;
                                heldOut = !WaitFor(
                                    [&] { return answered || portQueue->GetPendingCount() > 0; }, hold);
                                transport->OnClose(OS_INVALID_HANDLE, IEventHandler::CLOSE_MASK);
                                return 0;
                            }),
                            IMsgQueue::MP_NORMAL);
            ASSERT_TRUE(WaitFor([&] { return held.load(); }));
            const auto ask = [&](ITransport* t) {
                return RunOnThread(asking, [&] {
                    const int answer = c.ask(t);
                    answered = true;
                    return answer;
                });
            };
            EXPECT_EQ(RV_OK, ask(asked.Get()));
            // Once the close has run, the transport itself answers closed.
            OnNetwork([] {});
            EXPECT_FALSE(heldOut) << "the question waited for the port's thread";
            EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_CLOSE, ask(transport.Get()));
            OnNetwork([&] { transport = nullptr; });
            RunOnThread(asking, [&] {
                asked = nullptr;
                return 0;
            });
        }
    }
}

// Two network threads, each the port's thread of one transport and the
// user's of the other, ask an option of the other's transport or close it at
// the same moment: each call returns on its own thread, neither waits for
// the other. Each case runs in a copy of the test program, which ends after
// its share of the wait should the two threads wait for each other for good.
TEST_F(UdpPortTest, NetworkThreadsUsingEachOthersTransportsAtOnceNeverWaitForEachOther)
{
    const struct {
        const char* name;
        // Whether the user's side of each transport moves to the other thread first.
        bool bound;
        std::function<int(CUdpTransport*)> use;
    } cases[] = {
        {"asking the receive buffer", false,
         [](CUdpTransport* t) {
             int size = 0;
             return t->GetOption(TP_OPT_TRANSPORT_RCV_BUF_LEN, &size);
         }},
        {"setting the type of service", false,
         [](CUdpTransport* t) {
             int tos = 0x10;
             return t->SetOption(TP_OPT_TRANSPORT_TOS, &tos);
         }},
        {"closing", true, [](CUdpTransport* t) { return t->Disconnect(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunInFreshProcess({}, [&] {
            CThreadWrapper* const threads[] = {NetworkThread(), OtherThread()};
            // The port of transports[i] lives on threads[i].
            CSmartPointer<CUdpTransport> transports[2];
            for (int i = 0; i < 2; ++i) {
                transports[i] = ConnectToNobody(threads[i]);
                ASSERT_NE(nullptr, transports[i].Get());
                if (c.bound) {
                    ASSERT_EQ(0, BindTo(transports[i].Get(), threads[1 - i], threads[i]));
                }
            }
            LogCapture log;
            std::atomic<int> arrived{0};
            std::atomic<int> returned{0};
            int results[2] = {-1, -1};
            for (int i = 0; i < 2; ++i) {
                threads[i]->GetMsgQueue()->Post(new CFuncMsg([&, i] {
                                                    ++arrived;
                                                    WaitFor([&] { return arrived == 2; });
                                                    results[i] = c.use(transports[1 - i].Get());
                                                    ++returned;
                                                    return 0;
                                                }),
                                                IMsgQueue::MP_NORMAL);
            }
            const std::chrono::milliseconds wait = CaseWait(std::size(cases));
            if (!WaitFor([&] { return returned == 2; }, wait)) {
                // Nothing can end the threads' wait: the copy ends here.
                fprintf(stderr, "%s: the network threads still wait for each other after %lld ms\n", c.name,
                        static_cast<long long>(wait.count()));
                _exit(1);
            }
            EXPECT_EQ(RV_OK, results[0]);
            EXPECT_EQ(RV_OK, results[1]);
            if (c.bound) {
                // Each port lets its transport go, and then has none left.
                EXPECT_TRUE(WaitFor([&] { return log.Count("transport & acceptor empty.") == 2; }));
            }
            for (int i = 0; i < 2; ++i) {
                OnThread(threads[i], [&] {
                    transports[i]->Disconnect(0);
                    transports[i] = nullptr;
                });
            }
        });
    }
}

TEST_F(UdpPortTest, FactoryUdpAcceptorListensOnceAndStopsOnRelease)
{
    const CNetAddress local = Loopback(FreeLoopbackPort());
    IAcceptor* acceptor = nullptr;
    ASSERT_EQ(0, CTPMgr::Instance()->Listen(CT_UDP, acceptor, TS_USER_THREAD, LB_CURRENT_THREAD));
    ASSERT_NE(nullptr, acceptor);
    EXPECT_FALSE(acceptor->IsConnector());
    listener.SetOnIndication([&](int, ITransport* transport) { transport->OpenWithSink(&sink); });
    std::vector<int> results;
    OnNetwork([&] {
        results.push_back(acceptor->StartListen(&listener, local));
        results.push_back(acceptor->StartListen(&listener, Loopback(FreeLoopbackPort())));
    });
    EXPECT_EQ((std::vector<int>{0, RV_ERROR_ALREADY_INITIALIZED}), results);

    PythonPeer client(ClientScript(local.GetPort(), 1, "0:knock"));
    ASSERT_FALSE(client.ReadLine().empty());
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "knock"; }));
    EXPECT_EQ(1u, listener.Count());
    EXPECT_EQ(0, listener.At(0).result);

    LogCapture log;
    OnNetwork([&] {
        listener.Clear();
        acceptor->ReleaseReference();
    });
    ASSERT_TRUE(WaitFor([&] { return log.Count("transport empty.") == 1; }));
}

// Run on a thread that has a network namespace of its own: brings its
// loopback up behind a slow queue (a dozen datagrams of 2000 bytes a second),
// whose datagrams still count against their sender's socket buffer, so that
// a burst of sends fills it.
const char* const kSlowLoopbackScript =
    "import subprocess\n"
    "subprocess.run(['/usr/sbin/ip', 'link', 'set', 'lo', 'up'], check=True)\n"
    "subprocess.run(['/usr/sbin/tc', 'qdisc', 'add', 'dev', 'lo', 'root', 'tbf', 'rate', '200kbit', 'burst', '4kb',\n"
    "                'latency', '10s'], check=True)\n"
    "print('ready')\n";

// The peers of the full socket: a UDP socket `s` with room to take
// everything, and the end of their script, which counts the datagrams that
// come before one saying "end" and prints the count.
const std::string kPeerSocket = "import socket\n"
                                "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                "s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)\n";
const std::string kCountUntilEnd = "s.settimeout(60)\n"
                                   "n = 0\n"
                                   "while s.recvfrom(65535)[0] != b'end':\n"
                                   "    n += 1\n"
                                   "print(n)\n";

// Why the network thread cannot have a slow loopback of its own here, or
// empty when it can.
std::string WhyNoSlowLoopback()
{
    if (access("/usr/sbin/tc", X_OK) != 0) {
        return "iproute2's tc is missing";
    }
    // Root is not enough inside a container without the right to make one.
    std::string why;
    if (!RunProgram({"unshare", "--net", "true"}, &why, true)) {
        return "no network namespace of its own here (it needs root, on a host that allows it): " + why;
    }
    return std::string();
}

// Runs `body` in a fresh copy of the test program whose network thread, and
// the peers it starts, have a slow loopback of their own (see
// kSlowLoopbackScript). The namespace is the copy's own: any port is free.
template <class Body>
void WithSlowLoopback(Body body)
{
    RunInFreshProcess({}, [&body] {
        // Only the network thread moves there: its sockets and the peers it starts.
        int rv = -1;
        OnNetwork([&] { rv = unshare(CLONE_NEWNET) == 0 ? 0 : errno; });
        ASSERT_EQ(0, rv) << strerror(rv);
        std::unique_ptr<PythonPeer> link;
        OnNetwork([&] { link.reset(new PythonPeer(kSlowLoopbackScript)); });
        ASSERT_EQ("ready", link->ReadLine());
        body();
    });
}

// Skips where the slow loopback cannot be had.
class UdpPortFullSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string missing = WhyNoSlowLoopback();
        if (!missing.empty()) {
            GTEST_SKIP() << missing;
        }
    }
};

// The answers to a burst meet a full socket. Each answer taken (0) reaches
// the peer; the ones refused are answered as a full socket is, and the sink
// hears OnSend once the socket has room, when a last answer goes out after
// them.
TEST_F(UdpPortFullSocketTest, AnswersTakenReachThePeerAndOnSendFollowsTheRefusedOnes)
{
    WithSlowLoopback([] {
        NullAcceptor acceptor;
        RecordingConnectSink listener;
        RecordingTransportSink sink;
        // Touched on the network thread only.
        std::vector<int> answers;
        listener.SetOnIndication([&](int, ITransport* transport) {
            transport->OpenWithSink(&sink);
            // The smallest buffer the system gives: room for two answers.
            int size = 1;
            transport->SetOption(TP_OPT_TRANSPORT_SND_BUF_LEN, &size);
        });
        sink.SetOnReceive(
            [&](ITransport* transport) { answers.push_back(SendText(transport, std::string(2000, 'a'))); });
        const CNetAddress local = Loopback(4000);
        int rv = -1;
        OnNetwork([&] { rv = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, local); });
        ASSERT_EQ(0, rv);
        // The network thread waits until the burst is queued, so that it
        // answers it at once: far more answers than the socket and the
        // port's queue hold, however slowly it answers.
        const int burst = 60;
        std::unique_ptr<PythonPeer> client;
        OnNetwork([&] {
            client.reset(new PythonPeer(kPeerSocket + "for _ in range(" + std::to_string(burst) +
                                        "):\n"
                                        "    s.sendto(b'q', ('127.0.0.1', " +
                                        std::to_string(local.GetPort()) +
                                        "))\n"
                                        "print('sent')\n" +
                                        kCountUntilEnd));
            EXPECT_EQ("sent", client->ReadLine());
        });
        size_t answered = 0;
        ASSERT_TRUE(WaitFor([&] {
            OnNetwork([&] { answered = answers.size(); });
            return answered == burst;
        }));
        ASSERT_EQ(1u, listener.Count());
        size_t taken = 0;
        OnNetwork([&] {
            for (const int answer : answers) {
                EXPECT_TRUE(answer == RV_OK || answer == RV_ERROR_PARTIAL_DATA) << answer;
                taken += answer == RV_OK ? 1 : 0;
            }
        });
        ASSERT_LT(taken, answered) << "the burst did not fill the socket";
        ASSERT_TRUE(WaitFor([&] { return sink.CountOf("send") > 0; }, std::chrono::seconds(60)));
        const CSmartPointer<ITransport> transport = listener.At(0).transport;
        OnNetwork([&] { rv = SendText(transport.Get(), "end"); });
        EXPECT_EQ(0, rv);
        EXPECT_EQ(std::to_string(taken), client->ReadLine(60000));
        OnNetwork([&] {
            CUdpPortManager::Instance()->StopListen(local);
            listener.Clear();
        });
        FlushDeferredDeletes();
    });
}

// A user thread sends through a thread proxy until the UDP socket under it
// is full and the proxy refuses; the OnSend that follows lets it send on,
// and every datagram the proxy took reaches the peer.
TEST_F(UdpPortFullSocketTest, AProxiedTransportSendsOnAfterOnSendOnceTheSocketHasRoom)
{
    WithSlowLoopback([] {
        std::unique_ptr<PythonPeer> peer;
        OnNetwork([&] {
            peer.reset(new PythonPeer(kPeerSocket + "s.bind(('127.0.0.1', 0))\nprint(s.getsockname()[1])\n" +
                                      kCountUntilEnd));
        });
        const int port = std::atoi(peer->ReadLine().c_str());
        ASSERT_GT(port, 0);
        RecordingTransportSink sink;
        UserThreadConnect user(CT_UDP);
        ASSERT_TRUE(user.Start(Loopback(static_cast<unsigned short>(port)), &sink));
        int rv = -1;
        user.task.Run([&] {
            int size = 1;
            rv = user.proxy->SetOption(TP_OPT_TRANSPORT_SND_BUF_LEN, &size);
        });
        ASSERT_EQ(0, rv);
        // Each send reaches the socket before the next is made, however busy
        // the machine, so that the proxy refuses soon after the socket does.
        int taken = 0;
        while (taken < 1000 && (rv = user.Send(std::string(2000, 'a'))) == RV_OK) {
            ++taken;
            OnNetwork([] {});
        }
        ASSERT_EQ(RV_ERROR_PARTIAL_DATA, rv);
        ASSERT_TRUE(WaitFor([&] { return sink.CountOf("send") > 0; }, std::chrono::seconds(60)));
        EXPECT_EQ(0, user.Send("end"));
        EXPECT_EQ(std::to_string(taken), peer->ReadLine(60000));
        EXPECT_TRUE(sink.AllOn(user.task.Id()));
    });
}

// The process ends with a listening and a connected port still open: the
// clean-up takes its locks in one order (ThreadSanitizer fails the copy
// otherwise) and closes both.
TEST(UdpPortShutdownTest, PortsStillOpenAtExitCloseCleanly)
{
    // A port is deleted by a timer of its network thread, which has ended by
    // then: the ports stay allocated at exit.
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string noLeakCheck = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    RunInFreshProcess({{"ASAN_OPTIONS", noLeakCheck}}, [] {
        static NullAcceptor acceptor;
        static RecordingConnectSink listener;
        int listened = -1;
        int connected = -1;
        OnNetwork([&] {
            CUdpTransport* transport = nullptr;
            listened = CUdpPortManager::Instance()->StartListen(&acceptor, &listener, Loopback(FreeLoopbackPort()));
            connected = CUdpPortManager::Instance()->Connect(Loopback(FreeLoopbackPort()), nullptr, transport);
        });
        EXPECT_EQ(0, listened);
        EXPECT_EQ(0, connected);
    });
}

} // namespace
