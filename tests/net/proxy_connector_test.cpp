// Proxied TCP connects through the facade: real SOCKS4 and SOCKS5 proxies
// (dante) tunnelling to an echo server, and scripted proxies for the exact
// handshake bytes and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/connector/get_proxy_info_from_upper_layer.h"
#include "net/connector/http_proxy_info.h"
#include "net/connector/proxy_manager.h"
#include "tests/net/list_getter.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/uncached_address.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

const char kUser[] = "alice";
const char kPassword[] = "s3cret-pw";

CSmartPointer<CHttpProxyInfo> Record(CHttpProxyInfo::PROXY_TYPE type, unsigned short port)
{
    CSmartPointer<CHttpProxyInfo> record(new CHttpProxyInfo());
    record->Initialize("127.0.0.1", port, type);
    record->SetUserName(kUser);
    record->SetPasswd(kPassword);
    return record;
}

// danted on 127.0.0.1, tunnelling to loopback only, with its configuration
// and log in a temp folder.
class Dante
{
public:
    explicit Dante(const std::string& socksMethod)
        : m_port(FreeLoopbackPort()), m_config(WriteConfig(m_folder, m_port, socksMethod)),
          m_peer({"danted", "-f", m_config, "-N", "1", "-p", m_folder / "danted.pid"}, m_port)
    {
    }
    bool Running() const { return m_peer.Running(); }
    unsigned short Port() const { return m_port; }

private:
    static std::string WriteConfig(const TempFolder& folder, unsigned short port, const std::string& socksMethod)
    {
        const std::string path = folder / "danted.conf";
        std::ofstream(path) << "logoutput: " << (folder / "danted.log") << "\n"
                            << "internal: 127.0.0.1 port = " << port << "\n"
                            << "external: 127.0.0.1\n"
                            << "clientmethod: none\n"
                            << "socksmethod: " << socksMethod << "\n"
                            << "user.unprivileged: nobody\n"
                            << "client pass { from: 127.0.0.1/32 to: 0.0.0.0/0 }\n"
                            << "socks pass { from: 127.0.0.1/32 to: 127.0.0.1/32 command: connect }\n";
        return path;
    }

    TempFolder m_folder;
    unsigned short m_port;
    std::string m_config;
    LoopbackPeer m_peer;
};

// A one-shot proxy: prints what it received in hex, one line per read, and
// answers each read with the next reply given (hex; "|" splits a reply
// into writes a moment apart); closes after the last.
std::string ScriptedProxy(const std::vector<std::string>& replies)
{
    std::string list;
    for (const std::string& reply : replies) {
        list += "'" + reply + "',";
    }
    return PythonServer("c, _ = srv.accept()\n"
                        "c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)\n"
                        "for r in [" + list + "]:\n"
                        "    print(c.recv(64).hex())\n"
                        "    for part in r.split('|'):\n"
                        "        c.sendall(bytes.fromhex(part))\n"
                        "        time.sleep(0.05)\n"
                        "time.sleep(0.2)\n"
                        "c.close()\n");
}

class ProxyConnectorTest : public ::testing::Test
{
protected:
    void Install(ListGetter* getter)
    {
        m_getter = getter;
        ASSERT_EQ(0, CProxyManager::Instance()->SetGetter(0, getter, "test"));
    }
    // Slot 0 back to the host application's getter, as the process made it.
    void TearDown() override { CProxyManager::Instance()->SetGetter(0, CGetProxyInfoFromUpperLayer::Instance(), ""); }

    CSmartPointer<ListGetter> m_getter;
};

TEST_F(ProxyConnectorTest, TunnelsThroughDanteWithSocks4AndSocks5)
{
    LogCapture log;
    Dante dante("none");
    ASSERT_TRUE(dante.Running());
    PythonPeer echo(PythonServer(kPythonEchoBody));
    const unsigned short echoPort = static_cast<unsigned short>(std::stoi(echo.ReadLine()));

    // SOCKS5 asks for a name with address type 3, which dante resolves
    // (dante speaks no SOCKS4a: the scripted proxy below checks that request).
    const std::vector<std::pair<CHttpProxyInfo::PROXY_TYPE, const char*>> cases = {
        {CHttpProxyInfo::SOCK4_PROXY, "127.0.0.1"},
        {CHttpProxyInfo::SOCK5_PROXY, "127.0.0.1"},
        {CHttpProxyInfo::SOCK5_PROXY, "localhost"},
    };
    for (const auto& [type, host] : cases) {
        SCOPED_TRACE(std::to_string(type) + " " + host);
        // An HTTPS record first: nothing here tunnels HTTP, so the SOCKS one
        // is taken within the same connect.
        Install(new ListGetter({Record(CHttpProxyInfo::HTTPS_PROXY, dante.Port()), Record(type, dante.Port())}));
        const CNetAddress destination = Uncached(host, echoPort);
        TcpConnect connect(CT_TCP_PROXY);
        connect.Start(destination);
        CSmartPointer<ITransport> transport = connect.WaitTransport();
        ASSERT_NE(nullptr, transport.Get());

        CNetAddress peer;
        OnNetwork([&] { transport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer); });
        EXPECT_EQ(host, peer.GetIpDisplayName());
        EXPECT_EQ(std::string(host) == "localhost", !destination.IsResolved());
        EXPECT_EQ(echoPort, peer.GetPort());

        RecordingTransportSink sink;
        OnNetwork([&] {
            ASSERT_EQ(0, transport->OpenWithSink(&sink));
            CDataPackage data(5, "hello", CDataPackage::DONT_DELETE, 5);
            EXPECT_EQ(0, transport->SendData(data));
        });
        EXPECT_TRUE(WaitFor([&] { return sink.Received() == "hello"; }, CaseWait(cases.size())));
        OnNetwork([&] { transport->Disconnect(0); });
    }
    EXPECT_EQ(0u, log.Count(kPassword));
}

TEST_F(ProxyConnectorTest, NoProxyRecordFailsWithoutAnyConnection)
{
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(FreeLoopbackPort());
    ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_NETWORK_CONNECT_ERROR, connect.sink.At(0).result);
}

TEST_F(ProxyConnectorTest, ProxyDemandingCredentialsFailsAndNeverSeesThem)
{
    LogCapture log;
    Dante dante("username");
    ASSERT_TRUE(dante.Running());
    Install(new ListGetter({Record(CHttpProxyInfo::SOCK5_PROXY, dante.Port())}));
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(FreeLoopbackPort());
    ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_ERROR, connect.sink.At(0).result);
    EXPECT_EQ(1u, log.Count("fail1,len=2,buf[0]=5,buf[1]=255"));
    EXPECT_EQ(0u, log.Count(kPassword));
}

struct ScriptCase {
    const char* name;
    CHttpProxyInfo::PROXY_TYPE type;
    std::string host;
    unsigned short port;
    std::vector<std::string> replies;
    std::vector<std::string> requests;
    // A refusal's log line, or empty for a tunnel that receives `received`.
    std::string logLine;
    std::string received;
};

TEST_F(ProxyConnectorTest, ScriptedProxiesSeeExactRequestsAndTheirRepliesDecide)
{
    const std::string hello = "68656c6c6f";
    const std::string localhost = "6c6f63616c686f7374";
    const std::vector<ScriptCase> cases = {
        {"socks4 refused (91), for 127.0.0.9:80 with the user id", CHttpProxyInfo::SOCK4_PROXY,
         "127.0.0.9", 80, {"005b000000000000"}, {"040100507f000009717674" "00"},
         "fail2,len=8, buf[0]=0, buf[1]=91", ""},
        {"socks5 general failure after the method was accepted", CHttpProxyInfo::SOCK5_PROXY,
         "127.0.0.9", 443, {"0500", "05010001000000000000"}, {"050100", "050100017f00000901bb"},
         "fail3,len=10,buf[0]=5, buf[1]=1", ""},
        {"socks5 method refused in a short first piece", CHttpProxyInfo::SOCK5_PROXY, "127.0.0.9", 443,
         {"ff|00"}, {"050100"}, "fail1,len=1,buf[0]=255,buf[1]=0", ""},
        {"socks4a asks for a name not yet resolved; bytes behind the reply reach the tunnel",
         CHttpProxyInfo::SOCK4_PROXY, "localhost", 80, {"005a000000000000" + hello},
         {"0401005000000001" "71767400" + localhost + "00"}, "", "hello"},
        {"socks5 asks by name; replies in pieces are assembled", CHttpProxyInfo::SOCK5_PROXY,
         "localhost", 443, {"05|00", "050000|03096c6f63616c686f737401bb|" + hello},
         {"050100", "0501000309" + localhost + "01bb"}, "", "hello"},
    };
    for (const ScriptCase& test : cases) {
        SCOPED_TRACE(test.name);
        LogCapture log;
        PythonPeer proxy(ScriptedProxy(test.replies));
        const unsigned short proxyPort = static_cast<unsigned short>(std::stoi(proxy.ReadLine()));
        Install(new ListGetter({Record(test.type, proxyPort)}));
        TcpConnect connect(CT_TCP_PROXY);
        connect.Start(Uncached(test.host, test.port));
        for (const std::string& request : test.requests) {
            EXPECT_EQ(request, proxy.ReadLine());
        }
        ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
        if (!test.logLine.empty()) {
            EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_ERROR, connect.sink.At(0).result);
            EXPECT_EQ(1u, log.Count(test.logLine));
            continue;
        }
        CSmartPointer<ITransport> transport = connect.sink.At(0).transport;
        ASSERT_NE(nullptr, transport.Get());
        RecordingTransportSink sink;
        OnNetwork([&] { ASSERT_EQ(0, transport->OpenWithSink(&sink)); });
        EXPECT_TRUE(WaitFor([&] { return sink.Received() == test.received; }, CaseWait(cases.size())));
        OnNetwork([&] { transport->Disconnect(0); });
    }
}

TEST_F(ProxyConnectorTest, ProxyClosingDuringTheHandshakeGivesTheDisconnectReason)
{
    PythonPeer proxy(PythonServer("c, _ = srv.accept()\n"
                                  "print(c.recv(64).hex())\n"
                                  "c.close()\n"));
    const unsigned short proxyPort = static_cast<unsigned short>(std::stoi(proxy.ReadLine()));
    Install(new ListGetter({Record(CHttpProxyInfo::SOCK5_PROXY, proxyPort)}));
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(CNetAddress("127.0.0.9", 443));
    EXPECT_EQ("050100", proxy.ReadLine());
    ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
    EXPECT_NE(RV_OK, connect.sink.At(0).result);
    EXPECT_EQ(nullptr, connect.sink.At(0).transport.Get());
}

TEST_F(ProxyConnectorTest, PendingSettingsThatBringNoRecordFailWith20008)
{
    Install(new ListGetter({}, true));
    TcpConnect connect(CT_TCP_PROXY);
    connect.Start(FreeLoopbackPort());
    FlushDeferredDeletes();
    EXPECT_EQ(0u, connect.sink.Count());
    OnNetwork([] { CProxyManager::Instance()->OnObserve("HttpProxyInfoGetterFile", nullptr); });
    ASSERT_TRUE(WaitFor([&] { return connect.sink.Count() > 0; }));
    EXPECT_EQ(RV_ERROR_NETWORK_PROXY_NOT_FOUND, connect.sink.At(0).result);
}

} // namespace
