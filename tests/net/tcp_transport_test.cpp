/*
 * Drives a TCP transport against a scripted python3 server and checks delivery, back-pressure,
 * resets, closing, sinks and options. The fixture's Connect starts the server, connects to the
 * port it prints and, unless told otherwise, opens the transport with the shared sink. Calls on
 * the transport go through OnNetwork, which waits for the work, so results can be read on the test
 * thread afterwards. Server scripts print a word when they reach a stage and then sleep, which
 * keeps the connection or the process in a known state while the test checks.
 */
#include "net/transport/tcp_transport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "base/data_package_ptr.h"
#include "base/timer_wrapper.h"
#include "net/network_thread_manager.h"
#include "tests/net/python_peer.h"
#include "tests/net/tcp_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Must match the Python expression 97 + (i * 7 + i // 251) % 26 in the server scripts. Index 0
// gives 'a' and 1 gives 'h'; at 251 the sum is 1757 + 1, which gives 'q' where the plain cycle
// would give 'p'. That shift keeps the text from simply repeating every 26 bytes.
std::string Pattern(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    }
    return text;
}

// A connected transport to a python3 server running `body` (which sees the
// accepted connection as `c`), opened on the network thread with `sink`.
class TcpTransportTest : public ::testing::Test
{
protected:
    // Its assertions return from this function only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. Pass open as false when the test needs its own sink, or needs the peer to
    // act before the transport is opened.
    void Connect(const std::string& body, bool open = true)
    {
        m_server.reset(new PythonPeer(PythonServer("c, _ = srv.accept()\n" + body)));
        const int port = std::atoi(m_server->ReadLine().c_str());
        ASSERT_GT(port, 0);
        m_connect.reset(new TcpConnect());
        m_connect->Start(static_cast<unsigned short>(port));
        transport = m_connect->WaitTransport();
        ASSERT_NE(nullptr, transport.Get());
        if (open) {
            int rv = -1;
            OnNetwork([&] { rv = transport->OpenWithSink(&sink); });
            ASSERT_EQ(0, rv);
        }
    }

    // Sends on the network thread; the result of SendData.
    int Send(const std::string& text)
    {
        int rv = -1;
        OnNetwork([&] {
            // The package is built over the caller's text; that works because OnNetwork does not
            // return before SendData has.
            CDataPackage data(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(text.size()));
            rv = transport->SendData(data);
        });
        return rv;
    }

    std::string ServerLine() { return m_server->ReadLine(); }

    // Also runs after a failed Connect, when transport may still be null. The transport is
    // disconnected and released on the thread that drives it, before the connector object goes and
    // flushes the deferred deletes.
    void TearDown() override
    {
        OnNetwork([&] {
            if (transport.Get() != nullptr) {
                transport->Disconnect(0);
            }
            transport = nullptr;
        });
        m_connect.reset();
    }

    // Declared before transport, so it is destroyed after it.
    RecordingTransportSink sink;
    CSmartPointer<ITransport> transport;

private:
    std::unique_ptr<PythonPeer> m_server;
    std::unique_ptr<TcpConnect> m_connect;
};

TEST_F(TcpTransportTest, BurstArrivesIntactInReadsOfTheSharedBuffer)
{
    const std::string burst = Pattern(200 * 1024);
    ASSERT_NO_FATAL_FAILURE(Connect("c.sendall(bytes((97 + (i * 7 + i // 251) % 26) for i in range(200 * 1024)))\n"
            "time.sleep(30)\n"));
    ASSERT_TRUE(WaitFor([&] { return sink.Received().size() >= burst.size(); }));
    EXPECT_EQ(burst, sink.Received());
    // However much is waiting in the socket, one delivery may not exceed the thread's receive
    // buffer.
    EXPECT_LE(sink.LargestRead(), static_cast<size_t>(CThreadInfo::kRecvBufferSize));
    EXPECT_TRUE(sink.AllOn(NetworkThread()->GetId()));
}

// Keeps a duplicate of every third package, as a sink that hands the bytes
// to another thread does, and lets the others go at once.
class SliceHoldingSink : public ITransportSink
{
public:
    void OnReceive(CDataPackage& data, ITransport* /*transport*/) override
    {
        const DWORD length = data.GetPackageLength();
        // Once a package arrives with spare room this stays false, so a single check at the end
        // covers the whole stream.
        roomless = roomless && data.GetPackageSpace() == 0;
        if (count++ % 3 == 0) {
            // The offset has not moved yet, so it is where this piece starts in the stream; the
            // test later compares the held bytes with the pattern at that place.
            held.emplace_back(offset, CDataPackagePtr(data.DuplicatePackage()));
        }
        offset += length;
    }
    void OnSend(ITransport* /*transport*/) override {}
    void OnDisconnect(int /*reason*/, ITransport* /*transport*/) override {}

    // Atomic because the test thread polls it; the other members are touched on the network thread
    // only.
    std::atomic<size_t> offset{0};
    size_t count = 0;
    bool roomless = true;
    std::vector<std::pair<size_t, CDataPackagePtr>> held;
};

TEST_F(TcpTransportTest, HeldReceivedBytesStayIntactWhileReadingGoesOn)
{
    // Many times what the thread's receive blocks hold.
    const size_t size = 8 * 1024 * 1024;
    const std::string burst = Pattern(size);
    // Left unopened so that the first bytes go to the holding sink and its offsets start at 0.
    ASSERT_NO_FATAL_FAILURE(Connect("c.sendall(bytes((97 + (i * 7 + i // 251) % 26) for i in range(8 * 1024 * 1024)))\n"
                                    "time.sleep(30)\n", false));
    SliceHoldingSink holding;
    OnNetwork([&] { transport->OpenWithSink(&holding); });
    ASSERT_TRUE(WaitFor([&] { return holding.offset.load() >= size; }, std::chrono::seconds(60)));
    OnNetwork([&] {
        EXPECT_TRUE(holding.roomless);
        ASSERT_GT(holding.held.size(), 4u);
        for (const auto& piece : holding.held) {
            const std::string bytes = piece.second->FlattenPackage();
            ASSERT_TRUE(burst.compare(piece.first, bytes.size(), bytes) == 0) << "at " << piece.first;
        }
        // The duplicates are let go on the network thread, where they were made.
        holding.held.clear();
    });
}

TEST_F(TcpTransportTest, LargerReceiveBufferNeverLeavesDataWaiting)
{
    // The whole burst lands in the socket while the network thread is busy;
    // one readable edge must then drain it all.
    ASSERT_NO_FATAL_FAILURE(Connect("time.sleep(0.3); c.sendall(b'z' * (600 * 1024)); print('sent')\n"
                                    "time.sleep(30)\n"));
    int rv = -1;
    OnNetwork([&] {
        int size = 1024 * 1024;
        rv = transport->SetOption(TP_OPT_TRANSPORT_RCV_BUF_LEN, &size);
    });
    ASSERT_EQ(0, rv);
    // Blocks the network thread until the peer's sendall has returned, that is until the kernel
    // has taken all 614400 bytes with nobody reading. The peer's sleep of 0.3 s leaves time to set
    // the buffer size first.
    OnNetwork([&] { EXPECT_EQ("sent", ServerLine()); });
    ASSERT_TRUE(WaitFor([&] { return sink.Received().size() == 600 * 1024; }));
}

// Consumes slower than a loopback peer sends, so the socket never runs dry.
class SlowSink : public ITransportSink
{
public:
    void OnReceive(CDataPackage& data, ITransport* /*transport*/) override
    {
        received += data.GetPackageLength();
        // Sleeps on the network thread itself, so a reader that looped until the socket ran dry
        // would hold up the timers too.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void OnSend(ITransport* /*transport*/) override {}
    void OnDisconnect(int /*reason*/, ITransport* /*transport*/) override {}

    std::atomic<size_t> received{0};
};

// Records when it fires, on the network thread.
class TickRecorder : public CTimerWrapperSink
{
public:
    void OnTimer(CTimerWrapper* /*timer*/) override { ticks.push_back(std::chrono::steady_clock::now()); }

    CTimerWrapper timer;
    // Needs no lock: it is filled on the network thread and read only after the timer has been
    // cancelled there.
    std::vector<std::chrono::steady_clock::time_point> ticks;
};

TEST_F(TcpTransportTest, FastPeerLeavesTheThreadsTimersOnTime)
{
    ASSERT_NO_FATAL_FAILURE(Connect("end = time.time() + 1.5; block = b'f' * 65536\n"
                                    "while time.time() < end: c.sendall(block)\n"
                                    "print('done')\ntime.sleep(30)\n",
                                    false));
    SlowSink slow;
    TickRecorder recorder;
    OnNetwork([&] {
        // Set for every 20 ms and started before the transport is opened, so the ticks span the
        // flood from its beginning.
        recorder.timer.Schedule(&recorder, CTimeValueWrapper(0L, 20000), 0);
        EXPECT_EQ(0, transport->OpenWithSink(&slow));
    });
    EXPECT_EQ("done", ServerLine());
    // Data is still queued: the sink on this stack must be left first.
    OnNetwork([&] {
        recorder.timer.Cancel();
        transport->Disconnect(0);
    });
    EXPECT_GT(slow.received.load(), 0u);
    // Held by the reader the timer would wait for the whole flood; a loaded
    // machine delays it far less than that.
    ASSERT_GE(recorder.ticks.size(), 2u);
    std::chrono::steady_clock::duration longest{};
    for (size_t i = 1; i < recorder.ticks.size(); ++i) {
        longest = std::max(longest, recorder.ticks[i] - recorder.ticks[i - 1]);
    }
    // The longest gap less the 20 ms period. Ticks at 0, 20 and 95 ms give gaps of 20 and 75, so a
    // delay of 55 ms.
    const auto lateMs = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count() - 20;
    std::cout << "longest timer delay during the flood: " << lateMs << " ms\n";
    EXPECT_LT(lateMs, 300);
}

TEST_F(TcpTransportTest, LargeSendCompletesThroughWouldBlockAndOnSend)
{
    // A small receive window makes the megabyte stall until the peer reads.
    const std::string payload = Pattern(1024 * 1024);
    ASSERT_NO_FATAL_FAILURE(Connect("import hashlib\n"
            "time.sleep(0.5)\n"
            "h = hashlib.md5(); n = 0\n"
            "while n < 1024 * 1024:\n"
            "    d = c.recv(65536)\n"
            "    if not d: break\n"
            "    h.update(d); n += len(d)\n"
            "want = bytes((97 + (i * 7 + i // 251) % 26) for i in range(1024 * 1024))\n"
            "print(n, 'match' if h.digest() == hashlib.md5(want).digest() else 'differ')\n"
            "time.sleep(30)\n"));

    // Sends what is left until the transport takes all of it; each refusal
    // is resumed from OnSend, as a user does.
    std::string remaining = payload;
    // Each refused round adds three entries: the result of SendRest, the result of the second send
    // and whether its package kept its length. The last round adds a single 0.
    std::vector<int> results;
    std::atomic<bool> done{false};
    std::function<void()> pump = [&] {
        // What is left must shrink by exactly what the transport took, or the peer's byte count
        // and hash would not match.
        const int rv = SendRest(transport.Get(), remaining);
        results.push_back(rv);
        if (rv == 0) {
            // Set after the last result is stored, so the test thread may read the results once it
            // sees this.
            done = true;
            return;
        }
        // Until OnSend every send is refused without touching the package.
        CDataPackage again(static_cast<DWORD>(remaining.size()), remaining.data(), CDataPackage::DONT_DELETE,
                           static_cast<DWORD>(remaining.size()));
        // If this were accepted, the same bytes would go out twice, as they stay in remaining for
        // the next round.
        results.push_back(transport->SendData(again));
        results.push_back(static_cast<int>(again.GetPackageLength() == remaining.size()));
    };
    sink.SetOnSend([&](ITransport*) { pump(); });
    // Only the first round is started here; the later ones run from OnSend, which was set
    // beforehand so that no call is missed.
    OnNetwork(pump);

    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    // One refused round and the final success make 3 + 1 entries, so fewer than four would mean
    // the send never stalled.
    ASSERT_GE(results.size(), 4u);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, results[0]);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, results[1]);
    EXPECT_EQ(1, results[2]);
    EXPECT_GE(sink.CountOf("send"), 1u);
    EXPECT_EQ("1048576 match", ServerLine());
}

TEST_F(TcpTransportTest, SendToResetPeerFailsOnceWithoutSignal)
{
    // The transport stays unopened (unregistered) until the reset has
    // arrived, so the send meets it before the reactor does.
    // The reset waits until the connect has been reported.
    ASSERT_NO_FATAL_FAILURE(Connect("import struct\n"
            "time.sleep(0.3)\n"
            "c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))\n"
            "c.close(); print('reset')\n"
            "time.sleep(30)\n",
            false));
    ASSERT_EQ("reset", ServerLine());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::vector<int> results;
    // Opening and sending are one piece of work: the thread does not get back to its event loop in
    // between, so the first send is what finds the reset.
    OnNetwork([&] {
        results.push_back(transport->OpenWithSink(&sink));
        for (int i = 0; i < 3; ++i) {
            results.push_back(Send("after the reset"));
        }
    });
    ASSERT_EQ(4u, results.size());
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(RV_ERROR_NETWORK_SOCKET_ERROR, results[1]);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, results[2]);
    ASSERT_TRUE(WaitFor([&] { return sink.CountOf("disconnect:20001") > 0; }));
    // Time for a second disconnect, if there were one, to reach the sink before the events are
    // compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ((std::vector<std::string>{"disconnect:20001"}), sink.Events());
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, Send("closed"));
}

TEST_F(TcpTransportTest, PeerCloseEndsTheConnectionOnce)
{
    // Left unopened so that both the bytes and the close are waiting in the socket before the
    // transport reads anything.
    ASSERT_NO_FATAL_FAILURE(Connect("c.sendall(b'last words'); c.close(); print('closed')\ntime.sleep(30)\n", false));
    ASSERT_EQ("closed", ServerLine());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool alive = true;
    int rv = -1;
    OnNetwork([&] { rv = transport->GetOption(TP_OPT_TRANSPORT_ALIVE, &alive); });
    EXPECT_EQ(0, rv);
    // A byte is still waiting, so the connection still counts as alive.
    EXPECT_TRUE(alive);

    OnNetwork([&] { rv = transport->OpenWithSink(&sink); });
    ASSERT_EQ(0, rv);
    ASSERT_TRUE(WaitFor([&] { return sink.CountOf("disconnect:20001") > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ("last words", sink.Received());
    // The waiting bytes must be delivered before the close is reported, and the close just once.
    EXPECT_EQ((std::vector<std::string>{"receive", "disconnect:20001"}), sink.Events());
    OnNetwork([&] { rv = transport->GetOption(TP_OPT_TRANSPORT_ALIVE, &alive); });
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, rv);
    // The variable was true after the first query, so false here shows that the option is written
    // even though the call returns an error.
    EXPECT_FALSE(alive);
}

TEST_F(TcpTransportTest, DisconnectInsideOnReceiveEndsDeliveryCleanly)
{
    // Set before Connect, which opens the transport: the first bytes may arrive at once.
    sink.SetOnReceive([](ITransport* t) { t->Disconnect(0); });
    ASSERT_NO_FATAL_FAILURE(
        Connect("c.sendall(b'one'); time.sleep(0.3); c.sendall(b'two'); c.close()\ntime.sleep(30)\n"));
    ASSERT_TRUE(WaitFor([&] { return sink.CountOf("receive") > 0; }));
    // Longer than the peer's 0.3 s pause, so "two" and the peer's close have both been sent by the
    // time the events are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // Neither the later bytes nor a disconnect event may follow: a Disconnect made by the user is
    // not reported back to the sink.
    EXPECT_EQ((std::vector<std::string>{"receive"}), sink.Events());
    EXPECT_EQ("one", sink.Received());
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, Send("too late"));
}

TEST_F(TcpTransportTest, OpenReplacesTheSinkAndRefusesNull)
{
    ASSERT_NO_FATAL_FAILURE(Connect("c.sendall(b'x'); time.sleep(30)\n", false));
    RecordingTransportSink other;
    std::vector<int> results;
    LogCapture log;
    // All in one piece of work, so the waiting byte cannot be delivered between two opens and must
    // reach the last sink alone.
    OnNetwork([&] {
        results.push_back(transport->OpenWithSink(nullptr));
        results.push_back(transport->OpenWithSink(&other));
        results.push_back(transport->OpenWithSink(&sink));
        results.push_back(transport->GetSink() == &sink ? 1 : 0);
    });
    EXPECT_EQ((std::vector<int>{RV_ERROR_INVALID_ARG, 0, 0, 1}), results);
    ASSERT_TRUE(WaitFor([&] { return sink.Received() == "x"; }));
    EXPECT_EQ("", other.Received());
}

TEST_F(TcpTransportTest, OptionsAnswerTheirCodes)
{
    ASSERT_NO_FATAL_FAILURE(Connect("time.sleep(30)\n"));
    LogCapture log;
    CNetAddress proxied("10.1.2.3", 8080);
    CNetAddress peer;
    CNetAddress local;
    DWORD type = 0;
    int value = 1;
    OS_THREAD_ID bound = 0;
    struct Case
    {
        const char* name;
        std::function<int()> call;
        int expected;
    };
    // The order matters: "set peer" comes before "get peer", which must then return the address
    // that was set and not the socket's real peer.
    const std::vector<Case> cases = {
        {"type", [&] { return transport->GetOption(TP_OPT_TRANSPORT_TYPE, &type); }, 0},
        {"local", [&] { return transport->GetOption(TP_OPT_TRANSPORT_LOCAL_ADDR, &local); }, 0},
        {"set peer", [&] { return transport->SetOption(TP_OPT_TRANSPORT_PEER_ADDR, &proxied); }, 0},
        {"get peer", [&] { return transport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer); }, 0},
        {"bound thread", [&] { return transport->GetOption(TP_OPT_BIND_THREAD, &bound); }, 0},
        {"qos", [&] { return transport->SetOption(TP_OPT_TRANSPORT_QOS, &value); }, RV_ERROR_NOT_IMPLEMENTED},
        {"null arg", [&] { return transport->SetOption(TP_OPT_TRANSPORT_TOS, nullptr); }, RV_ERROR_INVALID_ARG},
        {"bad fd", [&] { return transport->SetOption(TP_OPT_TRANSPORT_FD, &value); }, RV_ERROR_INVALID_ARG},
        {"unknown", [&] { return transport->SetOption(TP_OPT_BANDWIDTH, &value); }, RV_ERROR_INVALID_ARG},
        {"force send", [&] { return transport->SetOption(TP_OPT_FORCE_SEND, &value); }, 0},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a call that never ran cannot pass with the previous result.
        int rv = -1;
        OnNetwork([&] { rv = c.call(); });
        EXPECT_EQ(c.expected, rv) << c.name;
    }
    EXPECT_EQ(CT_TCP, type);
    EXPECT_EQ("127.0.0.1", local.GetIpDisplayName());
    EXPECT_TRUE(peer == proxied);
    EXPECT_TRUE(pthread_equal(NetworkThread()->GetId(), bound));
    // Counts one line for the whole table, so a refusal of a known option must not be logged as
    // this unknown command.
    EXPECT_EQ(1u, log.Count("unknown command=1018"));
}

} // namespace
