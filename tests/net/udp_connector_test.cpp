/*
 * Connects UDP transports through the connector to a Python echo server and checks what the
 * connect sink is told. Each test starts or cancels the connect, then waits for, or rules out, an
 * indication in the sink's record. Calls on a connected transport are run on the network thread,
 * while the test thread polls the sinks' locked records.
 */
#include "net/connector/udp_connector.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/dns_manager.h"
#include "net/transport/udp_transport.h"
#include "tests/net/dns_test_names.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/udp_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/patience.h"

namespace {

class UdpConnectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server's first line is its port; atoi turns an empty or non-numeric line into 0,
        // which the assertion below rejects.
        m_echo.reset(new PythonPeer(kUdpEchoServer));
        echoPort = static_cast<unsigned short>(std::atoi(m_echo->ReadLine().c_str()));
        ASSERT_GT(echoPort, 0);
    }

    unsigned short echoPort = 0;

private:
    std::unique_ptr<PythonPeer> m_echo;
};

TEST_F(UdpConnectorTest, ReportsATransportAfterConnectReturnedByIpLiteralAndByHostName)
{
    const std::string hosts[] = {"127.0.0.1", kLocalName};
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        TcpConnect connect(CT_UDP);
        bool returnedFirst = false;
        // The hook runs inside the indication, before it is recorded, so it captures whether the
        // connect call had already returned at that moment.
        connect.sink.SetOnIndication([&](int, ITransport*) { returnedFirst = connect.returned.load(); });
        connect.Start(CNetAddress(host.c_str(), echoPort));
        CSmartPointer<ITransport> transport = connect.WaitTransport();
        ASSERT_NE(nullptr, transport.Get());
        EXPECT_TRUE(returnedFirst);
        RecordingTransportSink sink;
        int rv = -1;
        DWORD type = 0;
        OnNetwork([&] {
            transport->OpenWithSink(&sink);
            transport->GetOption(TP_OPT_TRANSPORT_TYPE, &type);
            CDataPackage data(4, "ping", CDataPackage::DONT_DELETE, 4);
            rv = transport->SendData(data);
        });
        EXPECT_EQ(CT_UDP, type);
        EXPECT_EQ(0, rv);
        EXPECT_TRUE(WaitFor([&] { return sink.Received() == "ping"; }, CaseWait(std::size(hosts))));
        // Disconnected here because `sink` is local to this iteration and is destroyed before
        // `transport`.
        OnNetwork([&] {
            transport->Disconnect(0);
            transport = nullptr;
        });
    }
}

TEST_F(UdpConnectorTest, CancelRightAfterConnectReportsNothingAndFreesThePort)
{
    LogCapture log;
    TcpConnect connect(CT_UDP);
    // Both calls share one network-thread task, so no other task of that thread can run between
    // connect and cancel.
    OnNetwork([&] {
        connect.Get()->AsyncConnect(&connect.sink, CNetAddress("127.0.0.1", echoPort), nullptr, std::string(),
                                    nullptr);
        connect.Get()->CancelConnect();
    });
    // An absent indication cannot be waited for, so a stray one gets a fixed 200 ms to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0u, connect.sink.Count());
    EXPECT_EQ(1u, log.Count("transport & acceptor empty."));
}

TEST_F(UdpConnectorTest, FailedLookupReports20002)
{
    TcpConnect connect(CT_UDP);
    connect.Start(CNetAddress(kUnresolvableName.c_str(), echoPort));
    // Must stop the test on failure: At(0) throws on an empty record.
    ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_NETWORK_DNS_FAILURE, connect.sink.At(0).result);
    EXPECT_EQ(nullptr, connect.sink.At(0).transport.Get());
}

} // namespace
