// The HTTP acceptor and its server connections against real clients on
// loopback: python3-websockets through the WebSocket handshake, curl for
// the RFC sample key, versions and a multipart upload.
#include "http/http_acceptor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "http/http_manager.h"
#include "http/http_server.h"
#include "http/web_socket_transport.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_peer.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"

namespace {

using Events = std::vector<std::string>;

// An acceptor listening on a task thread; the sink keeps what it is given,
// answers each request or message, and records what it saw.
class AcceptorRun : public IHttpAcceptorSink, public ITransportSink
{
public:
    explicit AcceptorRun(DWORD flag) : m_port(FreeLoopbackPort())
    {
        // The lambda captures flag by reference, and the tests read Listening() right after
        // construction, so this relies on Run returning only once the lambda has finished.
        m_thread.Run([&] {
            CHttpManager::Instance()->Server(m_acceptor.ParaOut(), flag, TS_USER_THREAD);
            m_listening = RV_SUCCEEDED(m_acceptor->StartListen(this, CNetAddress("127.0.0.1", m_port), 0));
        });
    }
    // Tears down on the thread that set things up. The kept connections are closed and released
    // first, then the acceptor stops, and its pointer is cleared here so that the reference is not
    // dropped later by member destruction on the test's thread.
    ~AcceptorRun()
    {
        m_thread.Run([&] {
            for (ITransport* kept : m_kept) {
                kept->Disconnect(0);
                kept->ReleaseReference();
            }
            m_acceptor->StopListen(0);
            m_acceptor = nullptr;
        });
    }
    bool Listening() const { return m_listening; }
    // Set before any client connects: handed WebSockets are closed at once.
    std::atomic<bool> closeWebSockets{false};
    std::string Url(const std::string& path) const { return "127.0.0.1:" + std::to_string(m_port) + path; }

    void OnServerConnect(IHttpServer* server, CDataPackage* body) override
    {
        // The reference is taken before the sink is attached; from then on this connection's
        // requests come to OnReceive. A null body is recorded as "null", which is what the plain
        // server tests expect.
        Keep(server);
        server->OpenWithSink(this);
        Add("server " + (body != nullptr ? std::to_string(body->GetPackageLength()) : std::string("null")));
    }
    void OnWebSocketConnect(ITransport* transport) override
    {
        Add("websocket");
        // A transport closed here is neither kept nor opened, so the destructor has nothing to
        // release for it and the run records just "websocket".
        if (closeWebSockets) {
            transport->Disconnect(1000);
            return;
        }
        Keep(transport);
        transport->OpenWithSink(this);
        BYTE binary = 1;
        transport->SetOption(WS_OPT_BINARY, &binary);
    }
    void OnReceive(CDataPackage& data, ITransport* transport) override
    {
        // Only the first kept connection is served. Data arriving on a later one is dropped
        // without an event, so a test that needs two connections answered at once cannot use this
        // sink as it is.
        if (m_kept.empty() || m_kept.front() != transport) {
            return;
        }
        // Server connections and WebSockets share this callback, and the cast tells them apart: a
        // transport that is no IHttpServer gets its message echoed.
        IHttpServer* server = dynamic_cast<IHttpServer*>(transport);
        if (server == nullptr) {
            // The length is recorded before the echo, since sending may consume the package.
            Add("message " + std::to_string(data.GetPackageLength()));
            transport->SendData(data);
            return;
        }
        std::string path;
        server->GetRequestPath(path);
        if (path != "/up") {
            Respond(*server, path);
            return;
        }
        // The placeholder makes it visible in the recorded event when GetUploadFileInfo leaves the
        // name untouched.
        std::string name = "(none)";
        std::string content;
        const int rv = server->GetUploadFileInfo(data, "f", name, content);
        CNetAddress peer;
        server->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer);
        BYTE forwarded = 0;
        server->GetOption(HTTP_OPT_FORWARDED, &forwarded);
        Add("upload " + std::to_string(rv) + " " + name + " " + content + " peer " + peer.GetIpDisplayName() +
            " forwarded " + std::to_string(forwarded));
        CDataPackage ok(2, "ok", CDataPackage::DONT_DELETE, 2);
        server->SendData(ok);
    }
    void OnSend(ITransport* /*transport*/) override {}
    void OnDisconnect(int /*reason*/, ITransport* /*transport*/) override {}

    // Pumps the main thread until at least count events are there, then returns a copy of all of
    // them, so an unexpected extra event shows up in the comparison too.
    Events Wait(size_t count)
    {
        PumpMainUntil([&] { return Get().size() >= count; });
        return Get();
    }
    Events Get() const
    {
        // Events are added on the task thread while the test's thread reads them, hence the lock
        // and the copy returned by value.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    // "/a" is answered from queued pieces, the next request with SendData;
    // the head's fields stay from one response to the next.
    void Respond(IHttpServer& server, const std::string& path)
    {
        if (path == "/a") {
            server.SetOrAddResponseHeader("X-First", "1", TRUE);
            CDataPackage ab(2, "ab", CDataPackage::DONT_DELETE, 2);
            // An empty piece between two full ones must neither end the body nor add to it: 2 + 0
            // + 2 gives the Content-Length of 4 that the test expects.
            CDataPackage none(0, nullptr, 0, 0);
            CDataPackage cd(2, "cd", CDataPackage::DONT_DELETE, 2);
            server.PrepareResponse(ab);
            server.PrepareResponse(none);
            server.PrepareResponse(cd);
            server.Response();
            return;
        }
        CDataPackage second(6, "second", CDataPackage::DONT_DELETE, 6);
        server.SendData(second);
    }

    // Takes one reference for each entry in m_kept; the destructor gives it back.
    void Keep(ITransport* transport)
    {
        transport->AddReference();
        m_kept.push_back(transport);
    }
    void Add(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    unsigned short m_port;
    TaskThread m_thread;
    CSmartPointer<IHttpAcceptor> m_acceptor;
    bool m_listening = false;
    // Raw pointers, each holding the reference taken in Keep. The order matters, as OnReceive
    // serves only the front one.
    std::vector<ITransport*> m_kept;
    mutable std::mutex m_mutex;
    Events m_events;
};

TEST(HttpAcceptor, AWebSocketClientIsHandedOverAsATransport)
{
    // 70000 bytes is more than the 65535 that a frame's 16-bit length field can state, so a client
    // sending it as one frame has to use the 64-bit length.
    AcceptorRun run(CHttpManager::FLAG_WEBSOCKET);
    ASSERT_TRUE(run.Listening());
    std::string output;
    EXPECT_TRUE(RunProgram({"python3", STROVIK_SOURCE_DIR "/tests/http/ws_peer.py", "client",
                            "ws://" + run.Url("/chat"), "70000"},
                           &output, true))
        << output;
    EXPECT_EQ("echo 70000\n", output);
    EXPECT_EQ((Events{"websocket", "message 70000"}), run.Wait(2));
}

TEST(HttpAcceptor, HandshakeAnswersToCurl)
{
    AcceptorRun run(CHttpManager::FLAG_WEBSOCKET);
    ASSERT_TRUE(run.Listening());
    // Without the close, an accepted handshake would leave curl waiting on the open connection
    // until its 5 second limit.
    run.closeWebSockets = true;
    // Version 13 is accepted, and its accept value is the base64 SHA-1 of the key sent below
    // joined with the protocol's fixed GUID. Version 12 is refused with the list of versions the
    // server does speak.
    const struct {
        std::string version;
        std::string answer;
    } cases[] = {
        {"13", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nContent-Length: 0\r\n\r\n"},
        {"12", "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13, 8\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        std::string output;
        // The program's result is left unchecked on purpose of the comparison below: what counts
        // is the head that curl printed, not how it ended.
        RunProgram({"curl", "-s", "-i", "--max-time", "5", "-H", "Connection: Upgrade", "-H", "Upgrade: websocket",
                    "-H", "Sec-WebSocket-Version: " + c.version, "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                    "http://" + run.Url("/chat")},
                   &output);
        // Only the start is compared, because bytes of the WebSocket itself, such as a close
        // frame, may follow the head.
        EXPECT_EQ(c.answer, output.substr(0, c.answer.size())) << c.version;
    }
    // One transport, for the accepted handshake; the refused one got none.
    EXPECT_EQ(Events{"websocket"}, run.Wait(1));
}

TEST(HttpAcceptor, AMultipartUploadReachesThePlainServersSink)
{
    AcceptorRun run(0);
    ASSERT_TRUE(run.Listening());
    TempFolder folder;
    // The explicit length keeps the zero byte inside the content: 2 + 1 + 4 = 7 bytes. Without it
    // the string would end after "up", and the test would not show that binary uploads survive.
    WriteWholeFile(folder / "x.bin", std::string("up\0load", 7));
    std::string output;
    EXPECT_TRUE(RunProgram({"curl", "-s", "--max-time", "10", "-H", "X-Forwarded-For: 10.1.2.3, 10.0.0.1", "-F",
                            "f=@" + folder / "x.bin" + ";filename=../../evil.bin", "http://" + run.Url("/up")},
                           &output));
    EXPECT_EQ("ok", output);
    // The peer is the socket's; the name keeps no folder part.
    EXPECT_EQ((Events{"server null", "upload 0 evil.bin " + std::string("up\0load", 7) + " peer 127.0.0.1 forwarded 1"}),
              run.Wait(2));
}

TEST(HttpAcceptor, ResponsesOnOneConnection)
{
    AcceptorRun run(0);
    ASSERT_TRUE(run.Listening());
    std::string output;
    EXPECT_TRUE(RunProgram({"curl", "-s", "-i", "--max-time", "10", "http://" + run.Url("/a"), "http://" + run.Url("/b")},
                           &output));
    // X-First is set only while answering /a, yet it is expected in both heads, whereas
    // Content-Length must be worked out anew: 4 for the queued pieces, 6 for "second".
    EXPECT_EQ("HTTP/1.1 200 OK\r\nX-First: 1\r\nContent-Length: 4\r\n\r\nabcd"
              "HTTP/1.1 200 OK\r\nX-First: 1\r\nContent-Length: 6\r\n\r\nsecond",
              output);
    // curl kept its connection: one server for both.
    EXPECT_EQ(Events{"server null"}, run.Get());
}

TEST(HttpAcceptor, OlderHandshakeAnswer)
{
    // The sample of the two-key handshake's draft.
    BYTE answer[16] = {};
    // Each key stands for the number its digits spell, divided by its count of spaces. The first
    // gives 3626341780 / 4 = 906585445, the second 1799227390 / 10 = 179922739. The answer is the
    // 16-byte MD5 of both numbers and the 8 bytes of the third argument.
    CHttpAcceptor::GetResponseKey("3e6b263  4 17 80", "17  9 G`ZD9   2 2b 7X 3 /r90", "WjN}|M(6", answer);
    EXPECT_EQ("n`9eBk9z$R8pOtVb", std::string(reinterpret_cast<char*>(answer), 16));
    // A key of many digits wraps instead of overflowing a buffer.
    unsigned int number = 0;
    unsigned int spaces = 0;
    CHttpAcceptor::GetNumberSpace("1 2345678901234567890123 4", number, spaces);
    EXPECT_EQ(2u, spaces);
    // The 24 digits spell 123456789012345678901234. The expression wraps at 64 bits and the cast
    // keeps the low 32, which equals wrapping at 32 bits at every digit, because 2^32 divides
    // 2^64.
    EXPECT_EQ(static_cast<unsigned int>(12345678901234567890ull * 10000 + 1234), number);
}

}  // namespace
