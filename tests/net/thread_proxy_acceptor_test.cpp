/*
 * Checks a listener whose user sits on one task thread while connections come in on the network
 * thread. The fixture asks CTPMgr for the acceptor and starts it inside task.Run, so that task is
 * where the indications have to arrive, and it takes everything down there too. Python child
 * processes act as clients, and the kernel's socket table tells whether the port is open. The
 * factory test checks which connection types yield a connector or an acceptor. The lifetime test
 * puts a stub below the proxy and holds the network thread, so that a connection is reported after
 * the user's thread has ended.
 */
#include "net/acceptor/thread_proxy_acceptor.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "net/tp_mgr.h"
#include "tests/net/lower_stubs.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/deferred_deletes.h"

namespace {

// Whether a socket listens on the port, as `ss -ltn` shows it.
bool IsListening(unsigned short port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line holds the column titles.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // The address is hex, as in 0100007F:1F90: the part after the colon, 1F90, is port 8080.
        const size_t colon = local.find(':');
        if (state == "0A" && colon != std::string::npos &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            return true;
        }
    }
    return false;
}

// python3 clients that each connect to `port` (retrying until it listens)
// and send one byte, then wait. Started before the listener, so that the
// child inherits no listening descriptor.
std::string Clients(int count, unsigned short port)
{
    // Only a refused connection is retried, up to 500 times 0.02 s, about 10 s in all. The list
    // keeps the sockets referenced, so Python does not close them before the script ends.
    return "import socket, time\n"
           "def connect():\n"
           "    for attempt in range(500):\n"
           "        try: return socket.create_connection(('127.0.0.1', " + std::to_string(port) + "))\n"
           "        except ConnectionRefusedError: time.sleep(0.02)\n"
           "cs = []\n"
           "for i in range(" + std::to_string(count) + "):\n"
           "    s = connect(); s.sendall(b'x'); cs.append(s)\n"
           "print('connected')\n"
           "time.sleep(60)\n";
}

class ThreadProxyAcceptorTest : public ::testing::Test
{
protected:
    // Listens from the task thread through the factory.
    int Listen(ThreadStrategy strategy, LBStrategy lb, unsigned short port)
    {
        int rv = -1;
        task.Run([&] {
            rv = CTPMgr::Instance()->Listen(CT_TCP, acceptor, strategy, lb);
            if (rv == RV_OK) {
                rv = acceptor->StartListen(&connectSink, CNetAddress("127.0.0.1", port));
            }
        });
        // This relies on Run returning only once the lambda is done; -1 would mean that it never
        // ran.
        return rv;
    }

    // May run twice, from a test body and again from TearDown: the second pass finds an empty sink
    // and a null acceptor.
    void StopAndRelease()
    {
        task.Run([&] {
            for (size_t i = 0; i < connectSink.Count(); ++i) {
                // A transport is disconnected only on the thread that its indication came on.
                if (pthread_equal(connectSink.At(i).thread, task.Id())) {
                    connectSink.At(i).transport->Disconnect(0);
                }
            }
            connectSink.Clear();
            if (acceptor != nullptr) {
                acceptor->StopListen(0);
                acceptor->ReleaseReference();
                acceptor = nullptr;
            }
        });
        // A test looks at the port right after this without waiting, so deletions that the release
        // left pending are run first.
        FlushDeferredDeletes();
    }

    void TearDown() override { StopAndRelease(); }

    TaskThread task;
    RecordingConnectSink connectSink;
    RecordingTransportSink transportSink;
    IAcceptor* acceptor = nullptr;
};

TEST_F(ThreadProxyAcceptorTest, IndicationsArriveOnTheListeningTaskThread)
{
    const int kClients = 50;
    const unsigned short port = FreeLoopbackPort();
    // Opening inside the indication gives the transport its sink before the callback returns,
    // ready for the client's byte.
    connectSink.SetOnIndication([&](int, ITransport* transport) { transport->OpenWithSink(&transportSink); });
    PythonPeer clients(Clients(kClients, port));
    ASSERT_EQ(RV_OK, Listen(TS_USER_THREAD, LB_CURRENT_THREAD, port));
    EXPECT_TRUE(IsListening(port));
    ASSERT_EQ("connected", clients.ReadLine());
    // One byte comes from each client, so 50 bytes in total mean that all 50 connections were
    // opened and delivered data.
    ASSERT_TRUE(WaitFor([&] { return transportSink.Received().size() == static_cast<size_t>(kClients); }));
    ASSERT_EQ(static_cast<size_t>(kClients), connectSink.Count());
    for (size_t i = 0; i < connectSink.Count(); ++i) {
        EXPECT_EQ(RV_OK, connectSink.At(i).result);
        EXPECT_TRUE(pthread_equal(task.Id(), connectSink.At(i).thread));
    }
    EXPECT_TRUE(transportSink.AllOn(task.Id()));

    StopAndRelease();
    EXPECT_FALSE(IsListening(port));
}

TEST_F(ThreadProxyAcceptorTest, StartAndStopRules)
{
    // Keeps a port occupied for the whole test and prints its number; atoi turns a missing number
    // into 0, which the check below stops.
    PythonPeer holder(PythonServer("time.sleep(60)\n"));
    const int taken = std::atoi(holder.ReadLine().c_str());
    ASSERT_GT(taken, 0);
    int rv = -1;
    // The Listen helper would also start listening, and this test needs an acceptor that has not
    // started.
    task.Run([&] {
        rv = CTPMgr::Instance()->Listen(CT_TCP, acceptor, TS_USER_THREAD, LB_CURRENT_THREAD);
    });
    ASSERT_EQ(RV_OK, rv);

    std::vector<int> results;
    const unsigned short port = FreeLoopbackPort();
    task.Run([&] {
        // In turn: stopping before any start is fine, a taken port fails, the same acceptor can
        // then start on a free port, a second start is refused while it listens, and stopping
        // twice is fine.
        results.push_back(acceptor->StopListen(0));
        const CNetAddress takenAddress("127.0.0.1", static_cast<unsigned short>(taken));
        results.push_back(acceptor->StartListen(&connectSink, takenAddress));
        results.push_back(acceptor->StartListen(&connectSink, CNetAddress("127.0.0.1", port)));
        results.push_back(acceptor->StartListen(&connectSink, CNetAddress("127.0.0.1", port)));
        results.push_back(acceptor->StopListen(0));
        results.push_back(acceptor->StopListen(0));
    });
    EXPECT_EQ((std::vector<int>{0, RV_ERROR_NETWORK_SOCKET_ERROR, 0, RV_ERROR_ALREADY_INITIALIZED, 0, 0}), results);
}

TEST(TpMgrTest, BuildsTheTypesItKnowsAndRefusesTheOthers)
{
    // 0x10020: attribute bits that match neither TP rule.
    for (const ConnType type : {3u, 0x10003u, 0x10020u}) {
        SCOPED_TRACE(type);
        IConnector* connector = nullptr;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, CTPMgr::Instance()->Connect(type, connector, TS_USER_THREAD));
        // A refused type must leave the caller's pointer as it was, null.
        EXPECT_EQ(nullptr, connector);
    }
    // Detection connects (0x10021: TP over TCP on one); nothing listens so.
    for (const ConnType type : {CT_TCP_DETECTION, 0x10021u}) {
        SCOPED_TRACE(type);
        CSmartPointer<IConnector> connector;
        EXPECT_EQ(RV_OK, CTPMgr::Instance()->Connect(type, connector.ParaOut(), TS_USER_THREAD));
    }
    // A detection connector's last release is finished by this thread's timers.
    FlushMainThreadDeletes();
    // CT_TCP_DETECTION gave a connector above, but there is no acceptor for it.
    for (const ConnType type : {CT_TCP_PROXY, CT_TCP_DETECTION}) {
        SCOPED_TRACE(type);
        IAcceptor* acceptor = nullptr;
        EXPECT_EQ(RV_ERROR_INVALID_ARG, CTPMgr::Instance()->Listen(type, acceptor, TS_USER_THREAD, LB_CURRENT_THREAD));
        EXPECT_EQ(nullptr, acceptor);
    }
    // TP over TCP goes by its bits, whatever else is set.
    for (const ConnType type : {CT_TP_TCP, 0x50001u, CT_TP_UDP}) {
        SCOPED_TRACE(type);
        CSmartPointer<IConnector> connector;
        EXPECT_EQ(RV_OK, CTPMgr::Instance()->Connect(type, connector.ParaOut(), TS_USER_THREAD));
        CSmartPointer<IAcceptor> acceptor;
        EXPECT_EQ(RV_OK, CTPMgr::Instance()->Listen(type, acceptor.ParaOut(), TS_USER_THREAD, LB_CURRENT_THREAD));
    }
    // The call reports success yet neither clears the list nor adds to it.
    std::vector<std::string> list{"kept"};
    EXPECT_EQ(RV_OK, CTPMgr::Instance()->GetLocalIPList(list));
    EXPECT_EQ(std::vector<std::string>{"kept"}, list);
}

TEST(ThreadProxyAcceptorLifetimeTest, AUserThatStoppedListeningMayEndItsThreadBeforeAConnection)
{
    CSmartPointer<StubAcceptor> lower(new StubAcceptor());
    CSmartPointer<StubTransport> transport(new StubTransport());
    TaskThread task;
    RecordingConnectSink sink;
    CThreadProxyAcceptor* acceptor = nullptr;
    task.Run([&] {
        acceptor = new CThreadProxyAcceptor(CT_TCP, TS_USER_THREAD, LB_CURRENT_THREAD, lower.Get());
        // Paired with the ReleaseReference below, which has to happen on the task thread before it
        // ends.
        acceptor->AddReference();
        EXPECT_EQ(RV_OK, acceptor->StartListen(&sink, CNetAddress("127.0.0.1", 0)));
    });
    // A connection comes in on the network thread after the user stopped
    // listening, let go and ended its thread, ahead of the stop.
    CEventWrapper release;
    // With the network thread held, messages only queue up. The report is posted before the user
    // stops, so it runs first after the signal and meets a lower acceptor that has not been
    // stopped yet.
    ASSERT_TRUE(HoldThread(NetworkThread()->GetMsgQueue(), release));
    NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([&] {
        lower->Report(transport.Get());
        return 0;
    }),
                                         IMsgQueue::MP_NORMAL);
    task.Run([&] {
        acceptor->StopListen(0);
        acceptor->ReleaseReference();
    });
    // The thread must be gone before the signal, or the report could still find a live user
    // thread.
    task.End();
    release.Signal();
    FlushDeferredDeletes();
    EXPECT_EQ(0u, sink.Count());
    // Nobody took the connection: it is closed.
    EXPECT_TRUE(WaitFor([&] { return transport->disconnects.load() > 0; }));
    // The stubs were used on the network thread, so the test's references to them are dropped
    // there.
    OnNetwork([&] {
        transport = nullptr;
        lower = nullptr;
    });
}

} // namespace
