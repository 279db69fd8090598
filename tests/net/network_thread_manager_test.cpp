#include "net/network_thread_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "net/acceptor/acceptor.h"
#include "net/tp_mgr.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Two network threads, ordered by id (ties of load go to the lower one).
class NetworkThreadManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::vector<CThreadWrapper*> threads;
        CThreadManager::Instance()->GetNetworkThreadList(threads);
        ASSERT_GE(threads.size(), 2u);
        low = threads[0];
        high = threads[1];
        if (high->GetId() < low->GetId()) {
            std::swap(low, high);
        }
        DWORD load = 0;
        ASSERT_EQ(RV_OK, Manager()->GetThreadLoad(high->GetId(), load));
        ASSERT_EQ(RV_OK, Manager()->GetThreadLoad(low->GetId(), load));
    }

    static CNetworkThreadManager* Manager() { return CNetworkThreadManager::Instance(); }

    static DWORD Load(CThreadWrapper* thread)
    {
        DWORD load = 0;
        Manager()->GetThreadLoad(thread->GetId(), load);
        return load;
    }

    CThreadWrapper* low = nullptr;
    CThreadWrapper* high = nullptr;
};

TEST_F(NetworkThreadManagerTest, StrategiesChooseByLoadAndKeepGroupsTogether)
{
    CThreadWrapper* chosen = nullptr;
    ASSERT_EQ(RV_OK, Manager()->LoadBalance(chosen, LB_LEAST_LOAD, std::string()));
    EXPECT_EQ(low, chosen);
    ASSERT_EQ(RV_OK, Manager()->IncreaseThreadLoad(low->GetId(), LB_CURRENT_THREAD, std::string(), FALSE));
    ASSERT_EQ(RV_OK, Manager()->LoadBalance(chosen, LB_LEAST_LOAD, std::string()));
    EXPECT_EQ(high, chosen);

    // Group A starts on the least loaded thread and stays there whatever the loads.
    ASSERT_EQ(RV_OK, Manager()->LoadBalance(chosen, LB_GROUP, "A"));
    EXPECT_EQ(high, chosen);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RV_OK, Manager()->IncreaseThreadLoad(high->GetId(), LB_GROUP, "A", FALSE));
    }
    ASSERT_EQ(RV_OK, Manager()->LoadBalance(chosen, LB_GROUP, "A"));
    EXPECT_EQ(high, chosen);
    // The group's thread tells its load.
    OS_THREAD_ID groupThread = 0;
    DWORD groupLoad = 0xFFFFFFFF;
    ASSERT_EQ(RV_OK, Manager()->GetThreadOfLeastLeadWithGroupID("A", groupThread, FALSE, &groupLoad));
    EXPECT_EQ(high->GetId(), groupThread);
    EXPECT_EQ(Load(high), groupLoad);
    ASSERT_EQ(RV_OK, Manager()->LoadBalance(chosen, LB_GROUP, "B"));
    EXPECT_EQ(low, chosen);

    // An emptied group that was saved returns to its old thread.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(RV_OK, Manager()->DecreaseThreadLoad(high->GetId(), LB_GROUP, "A", FALSE, TRUE));
    }
    ASSERT_EQ(RV_OK, Manager()->IncreaseThreadLoad(high->GetId(), LB_CURRENT_THREAD, std::string(), FALSE));
    ASSERT_EQ(RV_OK, Manager()->IncreaseThreadLoad(high->GetId(), LB_CURRENT_THREAD, std::string(), FALSE));
    ASSERT_EQ(RV_OK, Manager()->LoadBalance(chosen, LB_GROUP, "A"));
    EXPECT_EQ(high, chosen);

    ASSERT_EQ(RV_OK, Manager()->DecreaseThreadLoad(high->GetId(), LB_CURRENT_THREAD, std::string(), FALSE, FALSE));
    ASSERT_EQ(RV_OK, Manager()->DecreaseThreadLoad(high->GetId(), LB_CURRENT_THREAD, std::string(), FALSE, FALSE));
    ASSERT_EQ(RV_OK, Manager()->DecreaseThreadLoad(low->GetId(), LB_CURRENT_THREAD, std::string(), FALSE, FALSE));
    EXPECT_EQ(0u, Load(low));
    EXPECT_EQ(0u, Load(high));
}

TEST_F(NetworkThreadManagerTest, RefusalsLeaveEverythingAsItWas)
{
    LogCapture log;
    CThreadWrapper* chosen = low;
    EXPECT_EQ(RV_ERROR_FAILURE, Manager()->LoadBalance(chosen, 3, std::string()));
    EXPECT_EQ(RV_ERROR_FAILURE, Manager()->LoadBalance(chosen, LB_GROUP, std::string()));
    EXPECT_EQ(low, chosen);

    const OS_THREAD_ID stranger = pthread_self();
    DWORD load = 7;
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Manager()->GetThreadLoad(stranger, load));
    EXPECT_EQ(7u, load);
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Manager()->IncreaseThreadLoad(stranger, LB_CURRENT_THREAD, std::string(), FALSE));
    iovec* iov = nullptr;
    char* buffer = nullptr;
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Manager()->GetTrptBuffer(stranger, iov, buffer));
    EXPECT_EQ(nullptr, buffer);

    // A group that lives on the other thread: the thread's count goes down, the group's does not.
    ASSERT_EQ(RV_OK, Manager()->IncreaseThreadLoad(high->GetId(), LB_GROUP, "C", FALSE));
    ASSERT_EQ(RV_OK, Manager()->IncreaseThreadLoad(low->GetId(), LB_CURRENT_THREAD, std::string(), FALSE));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Manager()->DecreaseThreadLoad(low->GetId(), LB_GROUP, "C", FALSE, FALSE));
    EXPECT_EQ(1u, log.Count("multicastid not found! multicastid=C"));
    EXPECT_EQ(0u, Load(low));
    ASSERT_EQ(RV_OK, Manager()->DecreaseThreadLoad(high->GetId(), LB_GROUP, "C", FALSE, FALSE));
    EXPECT_EQ(0u, Load(high));
}

TEST_F(NetworkThreadManagerTest, AcceptedConnectionsAreBalancedAndAMovedOneKeepsWorking)
{
    const unsigned short port = FreeLoopbackPort();
    std::mutex mutex;
    std::map<pthread_t, std::vector<CSmartPointer<ITransport>>> byThread;
    RecordingConnectSink connectSink;
    RecordingTransportSink sink;
    connectSink.SetOnIndication([&](int, ITransport* transport) {
        transport->OpenWithSink(&sink);
        std::lock_guard<std::mutex> lock(mutex);
        byThread[pthread_self()].push_back(transport);
    });
    IAcceptor* acceptor = nullptr;
    ASSERT_EQ(RV_OK, CTPMgr::Instance()->Listen(CT_TCP, acceptor, 1, LB_LEAST_LOAD));
    ASSERT_EQ(RV_OK, acceptor->StartListen(&connectSink, CNetAddress("127.0.0.1", port)));

    // Each client sends a byte, then echoes what it receives.
    PythonPeer clients("import socket, threading, time\n"
                       "def echo(s):\n"
                       "    while True:\n"
                       "        d = s.recv(65536)\n"
                       "        if not d: break\n"
                       "        s.sendall(d)\n"
                       "for i in range(4):\n"
                       "    s = socket.create_connection(('127.0.0.1', " + std::to_string(port) + "))\n"
                       "    s.sendall(b'x')\n"
                       "    threading.Thread(target=echo, args=(s,), daemon=True).start()\n"
                       "    time.sleep(0.05)\n"
                       "print('connected')\n"
                       "time.sleep(60)\n");
    ASSERT_EQ("connected", clients.ReadLine());
    ASSERT_TRUE(WaitFor([&] { return connectSink.Count() == 4; }));
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(2u, byThread[low->GetId()].size());
        EXPECT_EQ(2u, byThread[high->GetId()].size());
    }
    EXPECT_EQ(2u, Load(low));
    EXPECT_EQ(2u, Load(high));

    // Moved from the low thread to the high one, it sends and receives there.
    CSmartPointer<ITransport> moved;
    {
        std::lock_guard<std::mutex> lock(mutex);
        moved = byThread[low->GetId()].front();
    }
    RecordingTransportSink movedSink;
    int rv = -1;
    RunOnThread(low, [&] {
        rv = CTPMgr::Instance()->Rebind(*moved.Get(), high->GetId(), new CFuncMsg([&] {
            moved->OpenWithSink(&movedSink);
            CDataPackage data(5, "moved", CDataPackage::DONT_DELETE, 5);
            return moved->SendData(data);
        }));
        return 0;
    });
    EXPECT_EQ(RV_OK, rv);
    ASSERT_TRUE(WaitFor([&] { return movedSink.Received() == "moved"; }));
    EXPECT_TRUE(movedSink.AllOn(high->GetId()));
    EXPECT_EQ(1u, Load(low));
    EXPECT_EQ(3u, Load(high));

    acceptor->StopListen(0);
    acceptor->ReleaseReference();
    for (auto& entry : byThread) {
        RunOnThread(CThreadManager::Instance()->GetNetworkThread(entry.first), [&] {
            for (auto& transport : entry.second) {
                if (transport.Get() != moved.Get()) {
                    transport->Disconnect(0);
                }
            }
            return 0;
        });
    }
    RunOnThread(high, [&] {
        moved->Disconnect(0);
        moved = nullptr;
        return 0;
    });
    EXPECT_EQ(0u, Load(low));
    EXPECT_EQ(0u, Load(high));
    for (auto& entry : byThread) {
        RunOnThread(CThreadManager::Instance()->GetNetworkThread(entry.first), [&] {
            entry.second.clear();
            return 0;
        });
    }
    OnNetwork([&] { connectSink.Clear(); });
}

} // namespace

namespace {

TEST_F(NetworkThreadManagerTest, ProxiedConnectionsSpreadOverThreadsAndReportOnTheUserThread)
{
    const unsigned short port = FreeLoopbackPort();
    TaskThread task;
    RecordingConnectSink connectSink;
    RecordingTransportSink sink;
    std::vector<OS_THREAD_ID> bound;
    connectSink.SetOnIndication([&](int, ITransport* transport) {
        transport->OpenWithSink(&sink);
        OS_THREAD_ID id = 0;
        transport->GetOption(TP_OPT_BIND_THREAD, &id);
        bound.push_back(id);
    });
    IAcceptor* acceptor = nullptr;
    task.Run([&] {
        ASSERT_EQ(RV_OK, CTPMgr::Instance()->Listen(CT_TCP, acceptor, TS_USER_THREAD, LB_LEAST_LOAD));
        ASSERT_EQ(RV_OK, acceptor->StartListen(&connectSink, CNetAddress("127.0.0.1", port)));
    });
    PythonPeer clients("import socket, time\n"
                       "cs = []\n"
                       "for i in range(4):\n"
                       "    s = socket.create_connection(('127.0.0.1', " + std::to_string(port) + "))\n"
                       "    s.sendall(b'x'); cs.append(s); time.sleep(0.05)\n"
                       "print('connected')\n"
                       "time.sleep(60)\n");
    ASSERT_EQ("connected", clients.ReadLine());
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "xxxx"; }));
    EXPECT_TRUE(sink.AllOn(task.Id()));
    task.Run([&] {
        for (CThreadWrapper* thread : {low, high}) {
            EXPECT_EQ(2, std::count_if(bound.begin(), bound.end(),
                                       [&](OS_THREAD_ID id) { return pthread_equal(id, thread->GetId()); }));
        }
        for (size_t i = 0; i < connectSink.Count(); ++i) {
            connectSink.At(i).transport->Disconnect(0);
        }
        connectSink.Clear();
        acceptor->StopListen(0);
        acceptor->ReleaseReference();
    });
}

} // namespace
