/*
 * Connects over TCP to loopback peers and checks what a connect reports, how often, on which
 * thread and whether only after AsyncConnect has returned. The connector works on the network
 * thread, while the test thread waits on the recording sink. Where a connect succeeds, the
 * transport it delivers is opened with a sink and must echo a text, which proves that it reached
 * the intended server. Transports are disconnected and released on the network thread too.
 */
#include "net/connector/connector_wrapper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "net/connector/proxy_query.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"

namespace {

// Sends `text` over the transport on the network thread and waits, at most
// `wait`, for it to come back.
bool EchoesBack(const CSmartPointer<ITransport>& transport, RecordingTransportSink& sink, const std::string& text,
                std::chrono::milliseconds wait)
{
    // Stays -1 unless the network thread sets it, so a call that never ran counts as a failure.
    int rv = -1;
    OnNetwork([&] {
        // The sink has to be in place before anything is sent, or the echo would have nowhere to
        // go.
        rv = transport->OpenWithSink(&sink);
        // DONT_DELETE leaves the bytes in the ownership of `text`, which outlives this call.
        CDataPackage data(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(text.size()));
        if (rv == 0) {
            rv = transport->SendData(data);
        }
    });
    // The echo may arrive in several pieces, so the wait is for the whole text and not for the
    // first data. After a failed open or send there is no wait at all.
    return rv == 0 && WaitFor([&] { return sink.Received() == text; }, wait);
}

// Redirects 127.0.0.1:1 to the echo server's port; other destinations get a
// yes without a port, which must leave them alone.
class RedirectHook : public IProxyQuery
{
public:
    explicit RedirectHook(unsigned short echoPort) : m_echoPort(echoPort) {}

    BOOL QueryAddress(const char* host, unsigned short port, char* outHost, unsigned short& outPort) override
    {
        // The output arguments are written only for this one destination. For others they keep
        // what the caller put there, although the answer is TRUE as well.
        if (strcmp(host, "127.0.0.1") == 0 && port == 1) {
            strcpy(outHost, "127.0.0.1");
            outPort = m_echoPort;
        }
        return TRUE;
    }

private:
    unsigned short m_echoPort;
};

class ConnectorWrapperTest : public ::testing::Test
{
protected:
    // Runs also when an ASSERT ends a test early, so no later connect asks a hook that was local
    // to a finished test.
    void TearDown() override { SetTcpProxy(nullptr); }
};

// A refused type leaves the wrapper uninitialized, so the valid type after it still succeeds. Only
// a successful Initialize blocks the next one, even with the same type.
TEST_F(ConnectorWrapperTest, InitializeTakesOnlyKnownTypesOnce)
{
    LogCapture log;
    CConnectorWrapper* wrapper = new CConnectorWrapper();
    // Holds a reference for the length of the test, which is why nothing deletes the raw pointer.
    CSmartPointer<CConnectorWrapper> held(wrapper);
    EXPECT_EQ(RV_ERROR_INVALID_ARG, wrapper->Initialize(3));
    EXPECT_EQ(1u, log.Count("invalid type=3"));
    EXPECT_EQ(RV_OK, wrapper->Initialize(CT_TCP));
    EXPECT_EQ(RV_ERROR_ALREADY_INITIALIZED, wrapper->Initialize(CT_TCP));
    EXPECT_TRUE(wrapper->IsConnector());
}

TEST_F(ConnectorWrapperTest, RefusedPortReportsOne20001AfterAsyncConnectReturned)
{
    TcpConnect connect;
    bool returnedFirst = false;
    // Runs at the moment of the report and notes whether AsyncConnect had returned by then. It is
    // set before Start so that an early report cannot slip past it.
    connect.sink.SetOnIndication([&](int, ITransport*) { returnedFirst = connect.returned.load(); });
    // Must outlive the connect, so that the port goes on refusing.
    const RefusingPort refusing;
    connect.Start(refusing.Port());

    ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_ERROR, connect.sink.At(0).result);
    EXPECT_EQ(nullptr, connect.sink.At(0).transport.Get());
    EXPECT_TRUE(returnedFirst);
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), connect.sink.At(0).thread));
    // A second report would follow within a pass or two of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1u, connect.sink.Count());
}

TEST_F(ConnectorWrapperTest, ImmediateFailureIsReportedFromTheLoopUnlessCancelled)
{
    // A local address that is taken makes the bind, and so the connect, fail at once.
    PythonPeer server(PythonServer("time.sleep(60)\n"));
    // The server prints its port as its first line. Text that is no number gives 0, which the next
    // check catches.
    const unsigned short port = static_cast<unsigned short>(std::atoi(server.ReadLine().c_str()));
    ASSERT_GT(port, 0);
    CNetAddress takenLocal("127.0.0.1", port);

    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "reported");
        TcpConnect connect;
        bool returnedFirst = false;
        connect.sink.SetOnIndication([&](int, ITransport*) { returnedFirst = connect.returned.load(); });
        // Connect and cancel share one message on the network thread, so the loop gets no chance
        // to deliver the report between them.
        OnNetwork([&] {
            // Nothing has to listen at the destination, because binding to the taken local address
            // fails first.
            connect.Get()->AsyncConnect(&connect.sink, CNetAddress("127.0.0.1", FreeLoopbackPort()), nullptr,
                                        std::string(), &takenLocal);
            connect.returned = true;
            if (cancel) {
                connect.Get()->CancelConnect();
            }
        });
        if (cancel) {
            // The report would come from a zero-delay timer, which the
            // network thread runs before it takes the next message.
            OnNetwork([] {});
            // Between the first empty message and this one the loop has passed its timers, so a
            // report that survived the cancel would have been recorded by now.
            OnNetwork([] {});
            EXPECT_EQ(0u, connect.sink.Count());
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }, std::chrono::seconds(60)));
        // Not the code of a refused port, which is RV_ERROR_NETWORK_SOCKET_ERROR: this attempt
        // failed before reaching any peer.
        EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_ERROR, connect.sink.At(0).result);
        EXPECT_TRUE(returnedFirst);
    }
}

TEST_F(ConnectorWrapperTest, ConnectsByIpLiteralAndByHostName)
{
    PythonPeer echo(PythonServer(kPythonEchoBody));
    const unsigned short port = static_cast<unsigned short>(std::atoi(echo.ReadLine().c_str()));
    ASSERT_GT(port, 0);

    // The literal can be used as it is, while the name has to be resolved before the connect can
    // start.
    const char* const hosts[] = {"127.0.0.1", "localhost"};
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        TcpConnect connect;
        connect.Start(CNetAddress(host, port));
        CSmartPointer<ITransport> transport = connect.WaitTransport();
        ASSERT_NE(nullptr, transport.Get());
        RecordingTransportSink sink;
        EXPECT_TRUE(EchoesBack(transport, sink, std::string("hello ") + host, CaseWait(std::size(hosts))));
        // The transport belongs to the network thread, so it is closed and its last reference here
        // dropped there, before the local sink goes out of scope.
        OnNetwork([&] {
            transport->Disconnect(0);
            transport = nullptr;
        });
    }
}

TEST_F(ConnectorWrapperTest, DestinationHookRedirectsTheConnect)
{
    PythonPeer echo(PythonServer(kPythonEchoBody));
    const unsigned short port = static_cast<unsigned short>(std::atoi(echo.ReadLine().c_str()));
    ASSERT_GT(port, 0);
    RedirectHook hook(port);
    // Has to be installed before the connects start, since they ask the hook for their
    // destination.
    SetTcpProxy(&hook);

    // 127.0.0.1:1 goes to the echo server; the echo port itself is left alone.
    const unsigned short targets[] = {1, port};
    for (const unsigned short target : targets) {
        SCOPED_TRACE(target);
        // A new capture for each target keeps the line logged for port 1 out of the count for the
        // echo port.
        LogCapture log;
        TcpConnect connect;
        connect.Start(target);
        CSmartPointer<ITransport> transport = connect.WaitTransport();
        ASSERT_NE(nullptr, transport.Get());
        // Target 1 is rewritten to the echo port and logged once. For the echo port the hook says
        // yes without giving a port, so nothing is redirected or logged, yet the echo below must
        // work for both.
        EXPECT_EQ(target == 1 ? 1u : 0u, log.Count("proxy ip=127.0.0.1,port=" + std::to_string(port)));
        RecordingTransportSink sink;
        EXPECT_TRUE(EchoesBack(transport, sink, "through the hook", CaseWait(std::size(targets))));
        OnNetwork([&] {
            transport->Disconnect(0);
            transport = nullptr;
        });
    }
}

} // namespace
