/*
 * Checks connecting from a task thread through a connector whose result is produced on the network
 * thread. StartConnect gets the connector from the factory and starts it on the task; the outcome
 * lands in connectSink, which most test bodies poll from the main thread. Python servers are the
 * peers, from one that sends and closes to one that never lets the connect finish. Under
 * TS_USER_THREAD callbacks must run on the task, under the other strategy tried on the network
 * thread. The lifetime test uses stubs to report a success after the caller has cancelled and its
 * thread has ended.
 */
#include "net/connector/thread_proxy_connector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "net/tp_mgr.h"
#include "tests/net/python_peer.h"
#include "tests/net/lower_stubs.h"
#include "tests/net/tcp_test_util.h"

namespace {

// A connector from the factory, started and ended on a task thread.
class ThreadProxyConnectorTest : public ::testing::Test
{
protected:
    void StartConnect(ThreadStrategy strategy, unsigned short port, CTimeValueWrapper* timeout = nullptr,
                      bool cancelAtOnce = false)
    {
        task.Run([&] {
            // A failed ASSERT leaves only this lambda: AsyncConnect is skipped, but the test body
            // goes on after StartConnect.
            ASSERT_EQ(RV_OK, CTPMgr::Instance()->Connect(CT_TCP, m_connector, strategy));
            m_connector->AsyncConnect(&connectSink, CNetAddress("127.0.0.1", port), timeout, std::string(), nullptr);
            // Cancelling in the same task run leaves no gap in which the task could deliver a
            // callback between the two calls.
            if (cancelAtOnce) {
                m_connector->CancelConnect();
            }
        });
    }

    void TearDown() override
    {
        // Transports and the connector go on the threads that own them.
        task.Run([&] {
            for (size_t i = 0; i < connectSink.Count(); ++i) {
                CSmartPointer<ITransport> transport = connectSink.At(i).transport;
                // A connect that timed out is recorded with a null transport. One delivered on
                // another thread is left to the test that asked for it.
                if (transport.Get() != nullptr && pthread_equal(connectSink.At(i).thread, task.Id())) {
                    transport->Disconnect(0);
                }
            }
            // Still null when a test gave up before StartConnect.
            if (m_connector != nullptr) {
                m_connector->CancelConnect();
                m_connector->ReleaseReference();
                m_connector = nullptr;
            }
        });
        // The sink may hold the last reference to a real transport, which belongs to the network
        // thread.
        OnNetwork([&] { connectSink.Clear(); });
    }

    TaskThread task;
    RecordingConnectSink connectSink;
    RecordingTransportSink transportSink;

private:
    IConnector* m_connector = nullptr;
};

TEST_F(ThreadProxyConnectorTest, EveryCallbackRunsOnTheAskingThreadInOrder)
{
    // The pauses keep the two parts and the close apart, so that the order of several callbacks is
    // put to the test.
    PythonPeer server(PythonServer("c, _ = srv.accept()\n"
                                   "c.sendall(b'hello'); time.sleep(0.2); c.sendall(b' world')\n"
                                   "time.sleep(0.2); c.close(); time.sleep(30)\n"));
    const int port = std::atoi(server.ReadLine().c_str());
    ASSERT_GT(port, 0);
    ITransport* lower = nullptr;
    int lowerRv = -1;
    connectSink.SetOnIndication([&](int result, ITransport* transport) {
        // Only a successful connect brings a transport to open.
        if (result == RV_OK) {
            transport->OpenWithSink(&transportSink);
            lowerRv = transport->GetOption(TP_OPT_LOWER_TRANSPORT, &lower);
        }
    });
    StartConnect(TS_USER_THREAD, static_cast<unsigned short>(port));

    // The disconnect should be the last event, so once it is there the data must have arrived too.
    ASSERT_TRUE(WaitFor([&] { return transportSink.CountOf("disconnect:20001") > 0; }));
    ASSERT_EQ(1u, connectSink.Count());
    EXPECT_EQ(RV_OK, connectSink.At(0).result);
    EXPECT_TRUE(pthread_equal(task.Id(), connectSink.At(0).thread));
    // The user holds the proxy; the real transport is below it.
    EXPECT_EQ(RV_OK, lowerRv);
    EXPECT_NE(nullptr, lower);
    EXPECT_NE(connectSink.At(0).transport.Get(), lower);
    EXPECT_EQ("hello world", transportSink.Received());
    EXPECT_EQ("disconnect:20001", transportSink.Events().back());
    EXPECT_EQ(1u, transportSink.CountOf("disconnect:20001"));
    EXPECT_TRUE(transportSink.AllOn(task.Id()));
}

TEST_F(ThreadProxyConnectorTest, OtherStrategiesGetTheRealTransportOnTheNetworkThread)
{
    PythonPeer server(PythonServer("c, _ = srv.accept()\ntime.sleep(30)\n"));
    const int port = std::atoi(server.ReadLine().c_str());
    ASSERT_GT(port, 0);
    int lowerRv = -1;
    connectSink.SetOnIndication([&](int, ITransport* transport) {
        ITransport* lower = nullptr;
        lowerRv = transport->GetOption(TP_OPT_LOWER_TRANSPORT, &lower);
    });
    StartConnect(1, static_cast<unsigned short>(port));

    ASSERT_TRUE(WaitFor([&] { return connectSink.Count() > 0; }));
    EXPECT_EQ(RV_OK, connectSink.At(0).result);
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), connectSink.At(0).thread));
    // A TCP transport has nothing below it.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, lowerRv);
    // TearDown disconnects only what the task thread received, so this transport is closed here,
    // on its own thread.
    OnNetwork([&] { connectSink.At(0).transport->Disconnect(0); });
}

TEST_F(ThreadProxyConnectorTest, TimeOutAgainstAFullBacklogIsReportedOnce)
{
    PythonPeer server(kStalledListenerScript);
    const int port = std::atoi(server.ReadLine().c_str());
    ASSERT_GT(port, 0);
    CTimeValueWrapper timeout(3L);
    // Taken before the connect starts, so the measured time can only be longer than the real wait.
    // The limit of 2900 ms leaves the 3 s timer 100 ms of slack.
    const auto start = std::chrono::steady_clock::now();
    StartConnect(TS_USER_THREAD, static_cast<unsigned short>(port), &timeout);

    ASSERT_TRUE(WaitFor([&] { return connectSink.Count() > 0; }));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_TIMEOUT, connectSink.At(0).result);
    EXPECT_EQ(nullptr, connectSink.At(0).transport.Get());
    EXPECT_TRUE(pthread_equal(task.Id(), connectSink.At(0).thread));
    // Leaves time for a second, unwanted report to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1u, connectSink.Count());
}

TEST_F(ThreadProxyConnectorTest, CancelRightAfterAsyncConnectGivesNoCallback)
{
    // This server would accept, so without the cancel a success would be reported.
    PythonPeer server(PythonServer(kPythonEchoBody));
    const int port = std::atoi(server.ReadLine().c_str());
    ASSERT_GT(port, 0);
    CTimeValueWrapper timeout(1L);
    StartConnect(TS_USER_THREAD, static_cast<unsigned short>(port), &timeout, true);
    // Past the connect and the time-out both.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // An empty run queues behind callbacks already posted to the task, so a late one would be
    // counted below.
    task.Run([] {});
    EXPECT_EQ(0u, connectSink.Count());
}

TEST(ThreadProxyConnectorLifetimeTest, ACallerThatCancelledMayEndItsThreadBeforeTheResult)
{
    CSmartPointer<StubConnector> lower(new StubConnector());
    CSmartPointer<StubTransport> transport(new StubTransport());
    TaskThread task;
    RecordingConnectSink sink;
    CThreadProxyConnector* connector = nullptr;
    // The connector is made directly over the stub, so the test decides when the connect succeeds.
    task.Run([&] {
        connector = new CThreadProxyConnector(CT_TCP, TS_USER_THREAD, lower.Get());
        connector->AddReference();
        connector->AsyncConnect(&sink, CNetAddress("127.0.0.1", 9), nullptr, std::string(), nullptr);
    });
    // The connect succeeds on the network thread after the caller cancelled,
    // let go and ended its thread, ahead of the cancel.
    CEventWrapper release;
    // Holding the network thread fixes the order: the success is queued first, the caller's cancel
    // and release after it.
    ASSERT_TRUE(HoldThread(NetworkThread()->GetMsgQueue(), release));
    NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([&] {
        lower->Report(RV_OK, transport.Get());
        return 0;
    }),
                                         IMsgQueue::MP_NORMAL);
    task.Run([&] {
        connector->CancelConnect();
        connector->ReleaseReference();
    });
    // Ended before the signal, so that when the success is handled there is no caller thread left
    // to pass it to.
    task.End();
    release.Signal();
    FlushDeferredDeletes();
    EXPECT_EQ(0u, sink.Count());
    // Nobody took the connection: it is closed.
    EXPECT_TRUE(WaitFor([&] { return transport->disconnects.load() > 0; }));
    // The last references of the test go on the network thread, where the stubs were used.
    OnNetwork([&] {
        transport = nullptr;
        lower = nullptr;
    });
}

} // namespace
