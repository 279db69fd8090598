// Proxied TCP connects through HTTP proxies (CONNECT): tinyproxy asking for
// Basic credentials in front of an echo server, and scripted proxies that
// refuse the route.
#include "http/http_tunnel.h"

#include <gtest/gtest.h>

#include <string>

#include "net/connector/get_proxy_info_from_upper_layer.h"
#include "net/connector/http_proxy_info.h"
#include "net/connector/proxy_manager.h"
#include "tests/http/download_fixture.h"
#include "tests/http/http_script_peer.h"
#include "tests/http/tinyproxy_peer.h"
#include "tests/net/list_getter.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/transport_test_sinks.h"
#include "tests/net/uncached_address.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

CSmartPointer<CHttpProxyInfo> HttpRecord(unsigned short port, const std::string& password)
{
    CSmartPointer<CHttpProxyInfo> record(new CHttpProxyInfo());
    record->Initialize("127.0.0.1", port, CHttpProxyInfo::HTTP_PROXY);
    record->SetUserName("carol");
    record->SetPasswd(password);
    return record;
}

class HttpTunnelTest : public ::testing::Test
{
protected:
    void SetUp() override { CHttpTunnel::Install(); }
    // Slot 0 back to the host application's getter, as the process made it.
    void TearDown() override { CProxyManager::Instance()->SetGetter(0, CGetProxyInfoFromUpperLayer::Instance(), ""); }
    void Use(CHttpProxyInfo* record)
    {
        ASSERT_EQ(0, CProxyManager::Instance()->SetGetter(0, new ListGetter({record}), "test"));
    }
};

TEST_F(HttpTunnelTest, TunnelsThroughTinyproxyWithCredentials)
{
    LogCapture log;
    TempFolder folder;
    TinyproxyPeer tinyproxy(folder);
    ASSERT_TRUE(tinyproxy.Running());
    PythonPeer echo(PythonServer(kPythonEchoBody));
    const unsigned short echoPort = static_cast<unsigned short>(std::stoi(echo.ReadLine()));

    Use(HttpRecord(tinyproxy.Port(), "s3cret").Get());
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(echoPort);
    CSmartPointer<ITransport> transport = connect.WaitTransport();
    ASSERT_NE(nullptr, transport.Get());
    CNetAddress peer;
    OnNetwork([&] { transport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer); });
    EXPECT_EQ(echoPort, peer.GetPort());
    // Megabytes through the tunnel and back, byte for byte.
    const std::string payload = RandomBytes(4 * 1024 * 1024);
    std::string rest = payload;
    RecordingTransportSink sink;
    sink.SetOnSend([&](ITransport* sender) { SendRest(sender, rest); });
    OnNetwork([&] {
        ASSERT_EQ(0, transport->OpenWithSink(&sink));
        SendRest(transport.Get(), rest);
    });
    EXPECT_TRUE(WaitFor([&] { return sink.ReceivedSize() >= payload.size(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(sink.Received() == payload);
    OnNetwork([&] { transport->Disconnect(0); });

    // A wrong password ends the connect; it does not hang.
    Use(HttpRecord(tinyproxy.Port(), "bad-pw-9").Get());
    TcpConnect refused(CT_TCP_PROXY);
    refused.Start(echoPort);
    ASSERT_TRUE(WaitFor([&] { return refused.sink.Count() > 0; }));
    EXPECT_NE(0, refused.sink.At(0).result);
    EXPECT_EQ(0u, log.Count("s3cret"));
    EXPECT_EQ(0u, log.Count("bad-pw-9"));
}

TEST_F(HttpTunnelTest, RefusalsGiveTheirCodes)
{
    const struct {
        std::string answer;
        int result;
    } cases[] = {
        {"HTTP/1.1 503 Service Unavailable", RV_ERROR_NETWORK_ROUTE_REFUSED},
        {"HTTP/1.1 403 Forbidden", RV_ERROR_FAILURE},
        {"HTTP/1.1 204 No Content", RV_ERROR_FAILURE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        HttpScriptPeer proxy({{{Answer(c.answer, "", "")}}});
        ASSERT_TRUE(proxy.Running());
        Use(HttpRecord(proxy.Port(), "s3cret").Get());
        TcpConnect connect(CT_TCP_PROXY);
        connect.Start(CNetAddress("127.0.0.1", 443));
        EXPECT_EQ(0u, proxy.NextRequest().find("CONNECT 127.0.0.1:443 HTTP/1.1\r\n"));
        ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
        EXPECT_EQ(c.result, connect.sink.At(0).result);
    }
}

TEST_F(HttpTunnelTest, AChallengeWhoseBodyLagsIsAnsweredOnANewConnection)
{
    // tinyproxy writes a refusal's head and body apart: on a busy machine the
    // head comes alone, and the body must not be read as the next answer.
    const std::string page = "<html>denied</html>";
    HttpScriptPeer proxy({{{{PeerStep::Send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                            "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                            "Content-Length: " +
                                            std::to_string(page.size()) + "\r\n\r\n"),
                             PeerStep::Pause(300), PeerStep::Send(page)},
                            {PeerStep::Send("HTTP/1.1 200 Connection established\r\n\r\n"), PeerStep::Pause(5000)}}}});
    ASSERT_TRUE(proxy.Running());
    Use(HttpRecord(proxy.Port(), "s3cret").Get());
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(CNetAddress("127.0.0.1", 443));
    EXPECT_EQ(std::string::npos, proxy.NextRequest().find("Proxy-Authorization"));
    EXPECT_NE(std::string::npos, proxy.NextRequest().find("Proxy-Authorization: Basic "));
    CSmartPointer<ITransport> transport = connect.WaitTransport();
    ASSERT_NE(nullptr, transport.Get());
    OnNetwork([&] { transport->Disconnect(0); });
}

TEST_F(HttpTunnelTest, BytesBehindTheAnswerAreTheTunnelsFirst)
{
    // A destination that speaks first: its greeting shares the proxy's write.
    HttpScriptPeer proxy(
        {{{{PeerStep::Send("HTTP/1.1 200 Connection established\r\n\r\n220 ready\r\n"), PeerStep::Pause(5000)}}}});
    ASSERT_TRUE(proxy.Running());
    Use(HttpRecord(proxy.Port(), "s3cret").Get());
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(Uncached("localhost", 25));
    EXPECT_EQ(0u, proxy.NextRequest().find("CONNECT localhost:25 HTTP/1.1\r\n"));
    CSmartPointer<ITransport> transport = connect.WaitTransport();
    ASSERT_NE(nullptr, transport.Get());
    RecordingTransportSink sink;
    OnNetwork([&] { ASSERT_EQ(0, transport->OpenWithSink(&sink)); });
    EXPECT_TRUE(WaitFor([&] { return sink.Received() == "220 ready\r\n"; }));
    OnNetwork([&] { transport->Disconnect(0); });
}

}  // namespace
