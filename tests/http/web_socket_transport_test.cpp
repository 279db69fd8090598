// The WebSocket client transport against python3-websockets (an echo
// server) and a hand-made server that shows every frame it reads: messages
// and fragments, a frame sent along with the 101, keep-alive pings and the
// close after a long silence.
#include "http/web_socket_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "http/http_manager.h"
#include "tests/http/download_fixture.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pump_main.h"

namespace {

using Events = std::vector<std::string>;

class WsPeer
{
public:
    explicit WsPeer(const std::string& mode)
        : m_peer(new LoopbackPeer({"python3", "-u", STROVIK_SOURCE_DIR "/tests/http/ws_peer.py", mode}))
    {
        const std::string line = m_peer->ReadLine();
        m_port = line.rfind("port ", 0) == 0 ? std::stoi(line.substr(5)) : 0;
    }
    bool Running() const { return m_port != 0; }
    std::string Url() const { return "ws://127.0.0.1:" + std::to_string(m_port) + "/morvex_websocket"; }
    std::string NextLine(int timeoutMs = 20000) { return m_peer->ReadLine(timeoutMs); }

private:
    std::unique_ptr<LoopbackPeer> m_peer;
    int m_port = 0;
};

// A transport from the factory on a task thread; its callbacks as
// "open", "receive BYTES" and "disconnect R".
class WsRun : public ITransportSink
{
public:
    ~WsRun()
    {
        Run([this] {
            if (m_transport != nullptr) {
                m_transport->Disconnect(0);
                m_transport->ReleaseReference();
            }
        });
    }

    int Connect(const std::string& url)
    {
        int rv = RV_ERROR_FAILURE;
        Run([&] {
            rv = CHttpManager::Instance()->WSClient(m_transport, url, 0);
            if (RV_SUCCEEDED(rv)) {
                m_transport->OpenWithSink(this);
            }
        });
        return rv;
    }
    void Run(const std::function<void()>& work) { m_thread.Run(work); }
    CWebSocketTransport& Transport() { return *static_cast<CWebSocketTransport*>(m_transport); }

    void OnReceive(CDataPackage& data, ITransport* /*transport*/) override { Add("receive " + data.FlattenPackage()); }
    // The first OnSend tells the link is open; later ones that it may send again.
    void OnSend(ITransport* /*transport*/) override
    {
        if (m_open) {
            return;
        }
        m_open = true;
        Add("open");
        if (onOpen) {
            onOpen();
        }
    }
    void OnDisconnect(int reason, ITransport* /*transport*/) override { Add("disconnect " + std::to_string(reason)); }

    // Runs on the transport's thread whenever it may send.
    std::function<void()> onOpen;

    Events Wait(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        PumpMainUntil([&] { return Get().size() >= count; }, timeout);
        return Get();
    }
    Events Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    TaskThread m_thread;
    ITransport* m_transport = nullptr;
    bool m_open = false;
    mutable std::mutex m_mutex;
    Events m_events;
};

TEST(WebSocketTransport, MessagesComeBackWholeAndInOrder)
{
    WsPeer peer("echo");
    ASSERT_TRUE(peer.Running());
    std::mt19937 random(11);
    std::vector<std::string> messages;
    for (int i = 0; i < 100; ++i) {
        messages.push_back(RandomBytes(1 + random() % 50000, i));
    }
    WsRun run;
    size_t next = 0;
    // One message out per message back, so none waits behind another.
    const auto sendNext = [&] {
        if (next < messages.size()) {
            const std::string& message = messages[next++];
            CDataPackage data(static_cast<DWORD>(message.size()), message.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(message.size()));
            EXPECT_EQ(RV_OK, run.Transport().SendData(data));
        }
    };
    run.onOpen = [&] {
        BYTE binary = 1;
        run.Transport().SetOption(WS_OPT_BINARY, &binary);
        sendNext();
    };
    ASSERT_EQ(RV_OK, run.Connect(peer.Url()));
    for (size_t i = 1; i <= messages.size(); ++i) {
        ASSERT_EQ(i + 1, run.Wait(i + 1).size());
        run.Run(sendNext);
    }
    const Events events = run.Get();
    ASSERT_EQ(messages.size() + 1, events.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_TRUE(events[i + 1] == "receive " + messages[i]) << i;
    }
}

// The peer goes on only once each ping's pong came back with its payload;
// neither its pings nor its pongs reach the owner.
TEST(WebSocketTransport, PingsAreAnsweredWithTheirPayloadAndNotDelivered)
{
    WsPeer peer("ping");
    ASSERT_TRUE(peer.Running());
    WsRun run;
    ASSERT_EQ(RV_OK, run.Connect(peer.Url()));
    EXPECT_EQ((Events{"open", "receive answered"}), run.Wait(2));
    // The link still carries messages behind them.
    run.Run([&] { run.Transport().SendUTF8("still here"); });
    EXPECT_EQ((Events{"open", "receive answered", "receive still here"}), run.Wait(3));
}

TEST(WebSocketTransport, FirstFrameFragmentsPingsAndTheSilentEnd)
{
    WsPeer peer("raw");
    ASSERT_TRUE(peer.Running());
    WsRun run;
    const std::string text(40000, 't');
    run.onOpen = [&] {
        CWebSocketTransport::KeepAlive keepAlive;
        keepAlive.pingAfterSendMs = 500;
        keepAlive.pingAfterRecvMs = 500;
        keepAlive.silenceMs = 2500;
        run.Transport().SetKeepAlive(keepAlive);
        int period = 1;
        run.Transport().SetOption(WS_OPT_PING_PERIOD, &period);
        CDataPackage data(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                          static_cast<DWORD>(text.size()));
        EXPECT_EQ(RV_OK, run.Transport().SendData(data));
    };
    ASSERT_EQ(RV_OK, run.Connect(peer.Url()));
    // Masked, in fragments of 16364 bytes.
    EXPECT_EQ("frame 1 0 16364", peer.NextLine());
    EXPECT_EQ("frame 0 0 16364", peer.NextLine());
    EXPECT_EQ("frame 0 1 7272", peer.NextLine());
    EXPECT_EQ("frame 9 1 0", peer.NextLine());
    EXPECT_EQ((Events{"open", "receive hello", "disconnect 1001"}), run.Wait(3));
    std::string line;
    while ((line = peer.NextLine()) == "frame 9 1 0") {
    }
    // Close 1001: its code and no reason.
    EXPECT_EQ("frame 8 1 2", line);
    EXPECT_EQ("closed", peer.NextLine());
}

TEST(WebSocketTransport, RefusedAddressesAndAnswers)
{
    for (const std::string url : {"wss://127.0.0.1/x", "WS://127.0.0.1/x", "http://127.0.0.1/x"}) {
        WsRun run;
        EXPECT_EQ(RV_ERROR_FAILURE, run.Connect(url)) << url;
    }
    // An HTTP server that is no WebSocket server.
    WsRun run;
    ASSERT_EQ(RV_OK, run.Connect("ws://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/"));
    EXPECT_EQ((Events{"disconnect 10001"}), run.Wait(1));
}

}  // namespace
