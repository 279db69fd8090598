#include "net/transport/thread_proxy_transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "net/msg_del.h"
#include "net/transport/bind_thread_opt_param.h"
#include "net/tp_mgr.h"
#include "tests/net/python_peer.h"
#include "tests/net/lower_stubs.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

// A proxy over a TCP connection to a python3 server running `body` (which
// sees the accepted connection as `c`), owned by a task thread.
class ThreadProxyTransportTest : public ::testing::Test
{
protected:
    void Connect(const std::string& body)
    {
        m_server.reset(new PythonPeer(PythonServer("c, _ = srv.accept()\n" + body)));
        const int port = std::atoi(m_server->ReadLine().c_str());
        ASSERT_GT(port, 0);
        ASSERT_TRUE(m_connection.Start(CNetAddress("127.0.0.1", static_cast<unsigned short>(port)), &sink));
    }

    // SendData on the task thread.
    int Send(const std::string& text) { return m_connection.Send(text); }
    // Lets go of everything on the task thread, so the proxy is deleted on
    // its network thread.
    void Release() { m_connection.Release(); }

    std::string ServerLine() { return m_server->ReadLine(); }

    RecordingTransportSink sink;
    // Declared after the server, so that it ends first.
    std::unique_ptr<PythonPeer> m_server;
    UserThreadConnect m_connection{CT_TCP};
    TaskThread& task = m_connection.task;
    CSmartPointer<ITransport>& proxy = m_connection.proxy;
};

TEST_F(ThreadProxyTransportTest, BlockedSendsReachThePeerInOrderAndAnOnSendFollows)
{
    // The server reads only once told to (however slow the machine), then
    // reports the runs of bytes it got.
    TempFolder folder;
    const std::string release = folder / "release";
    ASSERT_NO_FATAL_FAILURE(Connect("import os\n"
                                    "while not os.path.exists('" + release + "'):\n"
                                    "    time.sleep(0.01)\n"
                                    "data = b''\n"
                                    "while True:\n"
                                    "    d = c.recv(1 << 20)\n"
                                    "    if not d: break\n"
                                    "    data += d\n"
                                    "    if data.endswith(b'END'): break\n"
                                    "import re\n"
                                    "runs = re.finditer(rb'(.)\\1*', data[:-3], re.S)\n"
                                    "print(' '.join('%c%d' % (m.group(1)[0], len(m.group(0))) for m in runs))\n"
                                    "time.sleep(30)\n"));
    const size_t chunk = 256 * 1024;
    std::string expected;
    int accepted = 0;
    int rv = 0;
    // Until the network side reports the real transport full: each send is
    // handed to the socket before the next is made, however busy the machine.
    while (accepted < 128 && (rv = Send(std::string(chunk, static_cast<char>('A' + accepted)))) == RV_OK) {
        expected += std::string(1, static_cast<char>('A' + accepted)) + std::to_string(chunk) + " ";
        ++accepted;
        OnNetwork([] {});
    }
    ASSERT_EQ(RV_ERROR_PARTIAL_DATA, rv);
    // Forcing takes one more send, which waits behind the others. The kernel
    // may take data again before the server reads (more OnSends then): the
    // exact count is the scripted transport's test below.
    int forceRv = -1;
    int force = 1;
    task.Run([&] { forceRv = proxy->SetOption(TP_OPT_FORCE_SEND, &force); });
    EXPECT_EQ(RV_OK, forceRv);
    ASSERT_EQ(RV_OK, Send(std::string(10, 'Z') + "END"));
    expected += "Z10";
    WriteWholeFile(release, "");

    EXPECT_EQ(expected, ServerLine());
    EXPECT_TRUE(WaitFor([&] { return sink.CountOf("send") > 0; }));
    EXPECT_TRUE(sink.AllOn(task.Id()));
}

TEST_F(ThreadProxyTransportTest, NothingIsDeliveredAfterTheUserDisconnected)
{
    sink.SetOnReceive([](ITransport* transport) { transport->Disconnect(0); });
    ASSERT_NO_FATAL_FAILURE(Connect("c.sendall(b'first'); time.sleep(0.3); c.sendall(b'second')\n"
                                    "time.sleep(0.3); c.close(); time.sleep(30)\n"));
    ASSERT_TRUE(WaitFor([&] { return sink.CountOf("receive") > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    task.Run([] {});
    EXPECT_EQ((std::vector<std::string>{"receive"}), sink.Events());
    EXPECT_EQ("first", sink.Received());
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, Send("late"));
}

TEST_F(ThreadProxyTransportTest, OptionsOfTheProxyItself)
{
    ASSERT_NO_FATAL_FAILURE(Connect("time.sleep(30)\n"));
    CBindThreadOptParam param(NetworkThread(), LB_CURRENT_THREAD, std::string());
    OS_THREAD_ID bound = 0;
    CNetAddress peer;
    DWORD type = 0;
    std::vector<int> results;
    task.Run([&] {
        results.push_back(proxy->SetOption(TP_OPT_BIND_THREAD, &param));
        results.push_back(proxy->GetOption(TP_OPT_BIND_THREAD, &bound));
        results.push_back(proxy->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer));
        // Forwarded to the real transport.
        results.push_back(proxy->GetOption(TP_OPT_TRANSPORT_TYPE, &type));
    });
    EXPECT_EQ((std::vector<int>{RV_ERROR_INVALID_ARG, 0, 0, 0}), results);
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), bound));
    EXPECT_EQ("127.0.0.1", peer.GetIpDisplayName());
    EXPECT_EQ(CT_TCP, type);
}

// The user's thread asks socket options of the real transport through the
// proxy, again and again, while the peer closes the connection and the
// network thread closes the socket: each answer comes from the open socket
// or says it is gone, never from a socket closing meanwhile (the race that
// ThreadSanitizer reports).
TEST_F(ThreadProxyTransportTest, SocketOptionsAskedWhileTheNetworkThreadClosesTheSocketAnswerOneOrTheOther)
{
    TempFolder folder;
    const std::string release = folder / "release";
    ASSERT_NO_FATAL_FAILURE(Connect("import os\n"
                                    "while not os.path.exists('" + release + "'):\n"
                                    "    time.sleep(0.01)\n"
                                    "c.close()\n"
                                    "time.sleep(30)\n"));
    const auto ask = [&] {
        int size = 0;
        int tos = 0x10;
        const int got = proxy->GetOption(TP_OPT_TRANSPORT_RCV_BUF_LEN, &size);
        const int set = proxy->SetOption(TP_OPT_TRANSPORT_TOS, &tos);
        return got == RV_OK && set == RV_OK && size > 0;
    };
    bool open = false;
    bool closed = false;
    task.Run([&] {
        open = ask();
        WriteWholeFile(release, "");
        const auto giveUp = std::chrono::steady_clock::now() + kWait;
        while (!closed && std::chrono::steady_clock::now() < giveUp) {
            closed = !ask();
        }
    });
    EXPECT_TRUE(open);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(WaitFor([&] { return sink.CountOf("disconnect:20001") == 1; }));
}

TEST_F(ThreadProxyTransportTest, LastReleaseWithoutDisconnectClosesTheRealTransport)
{
    ASSERT_NO_FATAL_FAILURE(Connect("print('eof' if c.recv(16) == b'' else 'data')\ntime.sleep(30)\n"));
    Release();
    EXPECT_EQ("eof", ServerLine());
}

// A proxy made on the network thread over `lower`, for `userThread`.
CThreadProxyTransport* MakeProxy(DWORD type, ITransport* lower, CThreadWrapper* userThread)
{
    CThreadProxyTransport* proxy = nullptr;
    OnNetwork([&] { proxy = new CThreadProxyTransport(type, lower, userThread, NetworkThread()); });
    return proxy;
}

// The real transport's end, reported on the network thread in queue order.
void PostLowerDisconnect(CThreadProxyTransport* proxy, ITransport* lower)
{
    NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([proxy, lower] {
        proxy->OnDisconnect(RV_ERROR_NETWORK_SOCKET_ERROR, lower);
        return 0;
    }),
                                         IMsgQueue::MP_NORMAL);
}

TEST(ThreadProxyTransportDeletionTest, TheUserThreadMayEndOnceItLetGo)
{
    for (const bool disconnect : {true, false}) {
        SCOPED_TRACE(disconnect ? "disconnected and released" : "released");
        CSmartPointer<StubTransport> lower(new StubTransport());
        TaskThread task;
        CThreadProxyTransport* raw = MakeProxy(CT_TCP, lower.Get(), task.Get());
        RecordingTransportSink sink;
        // The real transport ends after the user thread did, ahead of the
        // proxy's deletion.
        CEventWrapper release;
        ASSERT_TRUE(HoldThread(NetworkThread()->GetMsgQueue(), release));
        task.Run([&] {
            CSmartPointer<ITransport> proxy(raw);
            proxy->OpenWithSink(&sink);
            if (disconnect) {
                proxy->Disconnect(0);
            }
            PostLowerDisconnect(raw, lower.Get());
        });
        task.End();
        release.Signal();
        FlushDeferredDeletes();
        EXPECT_TRUE(sink.Events().empty());
        OnNetwork([&] { lower = nullptr; });
    }
}

TEST(ThreadProxyTransportDeletionTest, ADisconnectBetweenLastReleaseAndDeletionIsDropped)
{
    TaskThread task;
    CSmartPointer<StubTransport> lower(new StubTransport());
    CThreadProxyTransport* raw = MakeProxy(CT_TCP, lower.Get(), task.Get());
    CSmartPointer<ITransport> proxy;
    RecordingTransportSink sink;
    task.Run([&] {
        proxy = raw;
        proxy->OpenWithSink(&sink);
    });

    // The network thread waits while the user lets go of the proxy and the
    // real transport reports its end, ahead of the proxy's deletion.
    CEventWrapper release;
    ASSERT_TRUE(HoldThread(NetworkThread()->GetMsgQueue(), release));
    task.Run([&] {
        proxy = nullptr;
        // Queued before the deletion timer can fire on this thread.
        PostLowerDisconnect(raw, lower.Get());
    });
    // The deletion timer fires on the task thread and hands the proxy over.
    task.Run([] {});
    task.Run([] {});
    release.Signal();
    FlushDeferredDeletes();
    // A disconnect report queued for the deleted proxy would run here.
    task.Run([] {});
    EXPECT_TRUE(sink.Events().empty());
    OnNetwork([&] { lower = nullptr; });
}

// Records which of its send calls each datagram took, with its flag.
class RoutingStub : public StubTransport
{
public:
    int SendData(CDataPackage& /*data*/) override { return Record("SendData"); }
    int SendDataByUDP(CDataPackage& /*data*/, DataFlag flag, int /*ttl*/, unsigned char /*channel*/) override
    {
        return Record("SendDataByUDP:" + std::to_string(flag));
    }
    std::string Last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.empty() ? std::string() : m_calls.back();
    }

private:
    int Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        return RV_OK;
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

TEST(ThreadProxyTransportRoutingTest, OnlyReliableDataOverDatagramConnectionsKeepsItsFlag)
{
    const struct {
        DWORD type;
        DataFlag flag;
        const char* call;
    } cases[] = {
        {CT_UDP, DF_DATAGRAM, "SendData"},
        {CT_UDP, DF_RELIABLE, "SendDataByUDP:3"},
        {CT_TP_UDP, DF_RELIABLE, "SendDataByUDP:3"},
        {CT_TCP, DF_RELIABLE, "SendData"},
        {CT_TP_TCP, DF_RELIABLE, "SendData"},
    };
    TaskThread task;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + std::string(" type ") + std::to_string(c.type));
        CSmartPointer<RoutingStub> lower(new RoutingStub());
        CThreadProxyTransport* raw = MakeProxy(c.type, lower.Get(), task.Get());
        RecordingTransportSink sink;
        CSmartPointer<ITransport> proxy;
        int rv = -1;
        task.Run([&] {
            proxy = raw;
            proxy->OpenWithSink(&sink);
            CDataPackage data(4, "data", CDataPackage::DONT_DELETE, 4);
            rv = proxy->SendDataByUDP(data, c.flag, 1, 7);
        });
        EXPECT_EQ(RV_OK, rv);
        EXPECT_TRUE(WaitFor([&] { return lower->Last() == c.call; }, CaseWait(std::size(cases))));
        task.Run([&] {
            proxy->Disconnect(0);
            proxy = nullptr;
        });
        task.Run([] {});
        FlushDeferredDeletes();
        OnNetwork([&] { lower = nullptr; });
    }
}

// Takes data while open and refuses all of it (10013, nothing taken) while
// closed; keeps what it took.
class GateStub : public StubTransport
{
public:
    int SendData(CDataPackage& data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_open) {
            return RV_ERROR_PARTIAL_DATA;
        }
        m_taken += data.FlattenPackage() + " ";
        return RV_OK;
    }
    void SetOpen(bool open)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = open;
    }
    std::string Taken() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }

private:
    mutable std::mutex m_mutex;
    bool m_open = true;
    std::string m_taken;
};

TEST(ThreadProxyTransportBlockingTest, AForcedSendWaitsBehindRefusedDataAndOneOnSendFollows)
{
    LogCapture log;
    TaskThread task;
    CSmartPointer<GateStub> lower(new GateStub());
    CThreadProxyTransport* raw = MakeProxy(CT_TCP, lower.Get(), task.Get());
    RecordingTransportSink sink;
    CSmartPointer<ITransport> proxy;
    task.Run([&] {
        proxy = raw;
        proxy->OpenWithSink(&sink);
    });
    // Each send reaches the network side before the next is made.
    const auto send = [&](const std::string& text) {
        int rv = -1;
        task.Run([&] {
            CDataPackage data(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(text.size()));
            rv = proxy->SendData(data);
        });
        OnNetwork([] {});
        return rv;
    };
    int force = 1;
    const auto forceSend = [&] {
        int rv = -1;
        task.Run([&] { rv = proxy->SetOption(TP_OPT_FORCE_SEND, &force); });
        return rv;
    };

    EXPECT_EQ(RV_OK, send("a"));
    lower->SetOpen(false);
    // Taken, then refused on the network side: it waits there.
    EXPECT_EQ(RV_OK, send("b"));
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, send("c"));
    EXPECT_EQ(RV_OK, forceSend());
    EXPECT_EQ(RV_OK, send("z"));
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, send("y"));
    EXPECT_EQ("a ", lower->Taken());

    lower->SetOpen(true);
    OnNetwork([&] { raw->OnSend(lower.Get()); });
    // Nothing waits any more: a further report owes the user nothing.
    OnNetwork([&] { raw->OnSend(lower.Get()); });
    task.Run([] {});
    EXPECT_EQ("a b z ", lower->Taken());
    EXPECT_EQ((std::vector<std::string>{"send"}), sink.Events());
    EXPECT_EQ(RV_OK, send("d"));
    EXPECT_EQ("a b z d ", lower->Taken());
    EXPECT_EQ(0u, log.Count("Assert failed"));

    task.Run([&] {
        proxy->Disconnect(0);
        proxy = nullptr;
    });
    task.Run([] {});
    FlushDeferredDeletes();
    OnNetwork([&] { lower = nullptr; });
}

// Counts its deletions and the thread they ran on.
struct Deletable
{
    ~Deletable()
    {
        ++*deletions;
        *thread = pthread_self();
    }
    std::atomic<int>* deletions;
    pthread_t* thread;
};

TEST(MsgDelTest, DeletesOnceOnTheTargetThread)
{
    std::atomic<int> deletions{0};
    pthread_t thread = 0;
    CMsgDelT<Deletable>* msg = new CMsgDelT<Deletable>(new Deletable{&deletions, &thread});
    EXPECT_EQ(RV_ERROR_INVALID_ARG, msg->Launch(nullptr));
    EXPECT_EQ(0, deletions.load());
    EXPECT_EQ(RV_OK, msg->Launch(NetworkThread()));
    FlushDeferredDeletes();
    EXPECT_EQ(1, deletions.load());
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), thread));

    // A message that never runs still deletes its object, once.
    CMsgDelT<Deletable>* dropped = new CMsgDelT<Deletable>(new Deletable{&deletions, &thread});
    delete dropped;
    EXPECT_EQ(2, deletions.load());
}

} // namespace
