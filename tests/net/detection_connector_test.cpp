// Detection connectors from the factory (MConnect and type 33) driven from a
// task thread against python peers: candidates one at a time, the first
// success wins, the last failure is reported, a cancel reports nothing.
#include "net/connector/detection_connector.h"

#include <gtest/gtest.h>

#include <string>

#include "net/connector/proxy_manager.h"
#include "net/tp_mgr.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"

namespace {

// Also keeps the identity of the first indication.
class IdSink : public RecordingConnectSink
{
public:
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override
    {
        if (Count() == 0) {
            firstId = id;
        }
        RecordingConnectSink::OnConnectIndication(result, transport, id);
    }
    std::atomic<IAcceptorConnectorId*> firstId{nullptr};
};

unsigned short PortOf(PythonPeer& peer)
{
    return static_cast<unsigned short>(std::stoi(peer.ReadLine()));
}

class DetectionConnectorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CDetectionConnector::SetCandidateTimeoutForTest(0);
        task.Run([&] {
            for (size_t i = 0; i < sink.Count(); ++i) {
                if (sink.At(i).transport.Get() != nullptr) {
                    sink.At(i).transport->Disconnect(0);
                }
            }
            sink.Clear();
            if (m_connector != nullptr) {
                m_connector->CancelConnect();
                m_connector->ReleaseReference();
            }
        });
    }

    // MConnect with the candidates, started on the task thread.
    void Detect(const std::vector<std::pair<ConnType, unsigned short>>& candidates,
                CTimeValueWrapper* timeout = nullptr, bool cancelAtOnce = false)
    {
        task.Run([&] {
            IDetectionConnector* detection = nullptr;
            ASSERT_EQ(0, CTPMgr::Instance()->MConnect(detection));
            m_connector = detection;
            for (const auto& candidate : candidates) {
                detection->AddConnection(candidate.first, CNetAddress("127.0.0.1", candidate.second), nullptr);
            }
            detection->StartDetectionConnect(&sink, timeout, std::string());
            if (cancelAtOnce) {
                detection->CancelConnect();
            }
        });
    }

    // Echoes through the indicated transport, on the task thread.
    void ExpectEcho()
    {
        ASSERT_EQ(1u, sink.Count());
        ASSERT_EQ(0, sink.At(0).result);
        CSmartPointer<ITransport> transport = sink.At(0).transport;
        task.Run([&] {
            ASSERT_EQ(0, transport->OpenWithSink(&received));
            CDataPackage data(5, "hello", CDataPackage::DONT_DELETE, 5);
            EXPECT_EQ(0, transport->SendData(data));
        });
        EXPECT_TRUE(WaitFor([&] { return received.Received() == "hello"; }));
    }

    TaskThread task;
    IdSink sink;
    RecordingTransportSink received;
    IConnector* m_connector = nullptr;
};

TEST_F(DetectionConnectorTest, ACandidateWithoutOutcomeGivesWayAndTheNextWins)
{
    LogCapture log;
    CDetectionConnector::SetCandidateTimeoutForTest(300);
    PythonPeer stalled(kStalledListenerScript);
    PythonPeer echo(PythonServer(kPythonEchoBody));
    const unsigned short stalledPort = PortOf(stalled);
    Detect({{CT_TCP, stalledPort}, {CT_TCP, PortOf(echo)}});

    ASSERT_TRUE(WaitFor([&] { return sink.Count() > 0; }));
    EXPECT_EQ(m_connector, sink.firstId.load());
    EXPECT_EQ(1u, log.Count("connect timeout,address=127.0.0.1:" + std::to_string(stalledPort)));
    ExpectEcho();
}

// A type the factory makes no connector for.
constexpr ConnType kRefusedType = 3;

TEST_F(DetectionConnectorTest, ARefusedTypeFailsItsCandidateAndTheNextWins)
{
    PythonPeer echo(PythonServer(kPythonEchoBody));
    Detect({{kRefusedType, FreeLoopbackPort()}, {kRefusedType, FreeLoopbackPort()}, {CT_TCP, PortOf(echo)}});

    ASSERT_TRUE(WaitFor([&] { return sink.Count() > 0; }));
    EXPECT_EQ(m_connector, sink.firstId.load());
    ExpectEcho();
}

TEST_F(DetectionConnectorTest, ARefusedLastCandidateReportsTheRefusalOnce)
{
    Detect({{CT_TCP_PROXY, FreeLoopbackPort()}, {kRefusedType, FreeLoopbackPort()}});

    ASSERT_TRUE(WaitFor([&] { return sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, sink.At(0).result);
    EXPECT_EQ(nullptr, sink.At(0).transport.Get());
    EXPECT_EQ(m_connector, sink.firstId.load());
    task.Run([] {});
    EXPECT_EQ(1u, sink.Count());
}

TEST_F(DetectionConnectorTest, WhenAllFailTheLastCandidatesCodeIsReportedOnce)
{
    LogCapture log;
    PythonPeer stalled(kStalledListenerScript);
    // A second each: the stalled connect ends by its connector's share of
    // it (20005), then the proxy road without a proxy fails at once (20004).
    CTimeValueWrapper timeout(2L);
    Detect({{CT_TCP, PortOf(stalled)}, {CT_TCP_PROXY, FreeLoopbackPort()}}, &timeout);

    ASSERT_TRUE(WaitFor([&] { return sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_ERROR, sink.At(0).result);
    EXPECT_EQ(nullptr, sink.At(0).transport.Get());
    EXPECT_EQ(m_connector, sink.firstId.load());
    EXPECT_EQ(0u, log.Count("connect timeout"));
    task.Run([] {});
    EXPECT_EQ(1u, sink.Count());
}

TEST_F(DetectionConnectorTest, CancelledOrEmptyDetectionsReportNothing)
{
    LogCapture log;
    PythonPeer echo(PythonServer(kPythonEchoBody));
    Detect({{CT_TCP, PortOf(echo)}}, nullptr, true);
    task.Run([&] {
        IDetectionConnector* empty = nullptr;
        ASSERT_EQ(0, CTPMgr::Instance()->MConnect(empty));
        empty->StartDetectionConnect(&sink, nullptr, std::string());
        empty->ReleaseReference();
    });
    EXPECT_EQ(1u, log.Count("!m_conns.empty()"));
    // The connect and its cancel both went to the network thread in order:
    // once it has run them, whatever they reported waits on the task thread.
    OnNetwork([] {});
    task.Run([] {});
    EXPECT_EQ(0u, sink.Count());
}

TEST_F(DetectionConnectorTest, Type33WithoutAProxyGoesDirect)
{
    PythonPeer echo(PythonServer(kPythonEchoBody));
    const unsigned short port = PortOf(echo);
    task.Run([&] {
        ASSERT_EQ(0, CTPMgr::Instance()->Connect(CT_TCP_DETECTION, m_connector, TS_USER_THREAD));
        CTimeValueWrapper timeout(60L);
        m_connector->AsyncConnect(&sink, CNetAddress("127.0.0.1", port), &timeout, std::string(), nullptr);
    });
    ASSERT_TRUE(WaitFor([&] { return sink.Count() > 0; }));
    EXPECT_EQ(m_connector, sink.firstId.load());
    ExpectEcho();
}

// The application proxy, once set, is the process's: set in a fresh one.
TEST(TPMgrProxyTest, ProxySettingsGoToTheProxyManager)
{
    RunInFreshProcess({}, [&] {
        EXPECT_EQ(CProxyManager::Instance()->HaveProxy(), CTPMgr::Instance()->HaveProxy());
        EXPECT_EQ(RV_ERROR_FAILURE, CTPMgr::Instance()->SetProxyInfo("", 3128, "u", "p"));
        ASSERT_EQ(0, CTPMgr::Instance()->SetProxyInfo("127.0.0.1", 3128, "u", "p"));
        EXPECT_TRUE(CTPMgr::Instance()->HaveProxy());
        // Every destination now goes through the application's proxy.
        CHttpProxyInfo* record = nullptr;
        ASSERT_EQ(IGetProxyInfo::NEXT_OK, CProxyManager::Instance()->GetProxyInfo("10.0.0.1", 80, record));
        ASSERT_NE(nullptr, record);
        EXPECT_EQ("127.0.0.1", record->GetHostName());
        EXPECT_EQ(3128, record->GetPort());
        record->ReleaseReference();
    });
}

} // namespace
