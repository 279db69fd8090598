// TCP receive paths next to plain blocking sockets over loopback: the round
// trip of a 100-byte message through CTcpTransport (driven by the network
// thread's reactor) and through a blocking socket, each against an echo
// thread; and the throughput of a 64 MiB burst, with the slowest MiB against
// the median MiB to show stalls.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread_manager.h"
#include "benchmarks/side_by_side.h"
#include "net/connector/connector_wrapper.h"
#include "net/transport/transport.h"
#include "tests/support/func_msg.h"

namespace {

// Measures the library's TCP client against a plain blocking socket, each facing its own loopback
// peer thread. OurClient hands work to the network thread, where an arriving reply triggers the
// next send, while the benchmark thread sleeps on a condition variable until the last byte is in.
// The peers keep no message borders, so both sides tell by byte counts when a reply is complete. A
// peer accepts a single connection, so a client connects once and is reused for all runs of its
// benchmark.
constexpr size_t kMessage = 100;
constexpr int kRoundTrips = 2000;
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kBurst = 64 * kMiB;

CThreadWrapper* Network()
{
    return CThreadManager::Instance()->GetDefaultNetworkThread();
}

// The lambda holds work by reference, so this depends on RunOnThread not returning before the work
// has run.
void OnNetwork(const std::function<void()>& work)
{
    RunOnThread(Network(), [&work] {
        work();
        return 0;
    });
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed
// connection into an error return, where SIGPIPE would by default end the process.
bool SendAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t sent = ::send(fd, data, len, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        len -= static_cast<size_t>(sent);
    }
    return true;
}

// TCP may hand over 100 bytes as 60 and then 40, so this reads on until len is used up. A recv of
// 0 means the other end closed; data may then be partly filled.
bool RecvAll(int fd, char* data, size_t len)
{
    while (len > 0) {
        const ssize_t got = ::recv(fd, data, len, 0);
        if (got <= 0) {
            return false;
        }
        data += got;
        len -= static_cast<size_t>(got);
    }
    return true;
}

// A loopback peer thread over one accepted connection: echoes every byte, or
// answers each one-byte request with a burst.
class Peer
{
public:
    enum Mode { kEcho, kBurstSource };

    explicit Peer(Mode mode) : m_mode(mode)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // sin_port stays 0, so the kernel picks a free port at bind; getsockname then reads it
        // back for the clients.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, since Serve uses the listening socket. A client may connect before accept
        // runs: the kernel queues it.
        m_thread = std::thread([this] { Serve(); });
    }
    ~Peer()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        if (m_conn >= 0) {
            ::shutdown(m_conn, SHUT_RDWR);
        }
        // The descriptors are closed only after the join, so Serve cannot touch a descriptor
        // number that has been closed and reused.
        m_thread.join();
        ::close(m_listen);
        if (m_conn >= 0) {
            ::close(m_conn);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    unsigned short Port() const { return m_port; }

    // A blocking client socket connected to the peer.
    int Connect() const
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        // Without this, Nagle's algorithm could hold back a small message until earlier data is
        // acknowledged, and the round trip would measure that delay.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        return fd;
    }

private:
    void Serve()
    {
        m_conn = ::accept(m_listen, nullptr, nullptr);
        if (m_conn < 0) {
            return;
        }
        const int on = 1;
        ::setsockopt(m_conn, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        std::vector<char> buffer(kMiB);
        for (;;) {
            // A burst source reads one byte at a time, so each request byte yields one whole
            // burst; a 3-byte request would yield three.
            const ssize_t got = ::recv(m_conn, buffer.data(), m_mode == kEcho ? buffer.size() : 1, 0);
            if (got <= 0) {
                return;
            }
            if (m_mode == kEcho && !SendAll(m_conn, buffer.data(), static_cast<size_t>(got))) {
                return;
            }
            // kBurst is a multiple of kMiB, so 64 rounds send exactly what the receivers count to
            // and nothing spills into the next run.
            for (size_t sent = 0; m_mode == kBurstSource && sent < kBurst; sent += kMiB) {
                if (!SendAll(m_conn, buffer.data(), kMiB)) {
                    return;
                }
            }
        }
    }

    Mode m_mode;
    int m_listen = -1;
    int m_conn = -1;
    unsigned short m_port = 0;
    std::thread m_thread;
};

// Our transport connected to a peer; receives on the network thread and
// plays the benchmark's part there.
class OurClient : public IAcceptorConnectorSink, public ITransportSink
{
public:
    explicit OurClient(unsigned short port)
    {
        OnNetwork([&] {
            m_connector = new CConnectorWrapper();
            m_connector->Initialize(CT_TCP);
            m_connector->AsyncConnect(this, CNetAddress("127.0.0.1", port), nullptr, std::string(), nullptr);
        });
        // Holds the caller until OnConnectIndication has run, because the first SendMessage uses
        // the transport stored there.
        Wait([this] { return m_connected; });
    }
    ~OurClient() override
    {
        // Both references are dropped here, on the network thread, rather than by the member
        // destructors on the caller's thread. The transport may already be gone if OnDisconnect
        // came first.
        OnNetwork([&] {
            if (m_transport.Get()) {
                m_transport->Disconnect(0);
            }
            m_transport = nullptr;
            m_connector = nullptr;
        });
    }
    OurClient(const OurClient&) = delete;
    OurClient& operator=(const OurClient&) = delete;

    // Ping-pong of `trips` messages, all sent from the network thread.
    void RoundTrips(int trips)
    {
        Start([&] {
            m_tripsLeft = trips;
            m_expected = kMessage;
            SendMessage();
        });
    }

    // Asks for a burst and takes it; the time at each MiB received.
    std::vector<std::chrono::steady_clock::time_point> Burst()
    {
        m_marks.clear();
        m_marks.reserve(kBurst / kMiB + 1);
        // The start mark is taken before the request goes out, so the first MiB's time includes
        // the hop to the network thread and the request's own trip.
        m_marks.push_back(std::chrono::steady_clock::now());
        Start([&] {
            // OnReceive counts this down to -1 when the burst is complete, so it finishes without
            // sending again.
            m_tripsLeft = 0;
            m_expected = kBurst;
            SendMessage(1);
        });
        return m_marks;
    }

    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/) override
    {
        if (result == 0) {
            m_transport = transport;
            m_transport->OpenWithSink(this);
        }
        Notify([this] { m_connected = true; });
    }

    void OnReceive(CDataPackage& data, ITransport* /*transport*/) override
    {
        const size_t before = m_received;
        m_received += data.GetPackageLength();
        // Marks when the count of whole MiB changes: going from 1,000,000 to 1,065,536 bytes moves
        // it from 0 to 1. A package that crosses several boundaries leaves one mark. Round trips
        // expect 100 bytes and never get here.
        if (m_expected == kBurst && m_received / kMiB != before / kMiB) {
            m_marks.push_back(std::chrono::steady_clock::now());
        }
        if (m_received < m_expected) {
            return;
        }
        // The decrement comes first, so 2000 trips mean the opening send plus 1999 from here; the
        // last reply reports completion instead.
        if (--m_tripsLeft > 0) {
            SendMessage();
            return;
        }
        Notify([this] { m_done = true; });
    }
    void OnSend(ITransport* /*transport*/) override {}
    void OnDisconnect(int /*reason*/, ITransport* /*transport*/) override { m_transport = nullptr; }

private:
    void SendMessage(size_t len = kMessage)
    {
        // Reset before the send, so that the count covers only the reply to this message.
        m_received = 0;
        // DONT_DELETE leaves m_bytes with this object; the package only points at it.
        CDataPackage message(static_cast<DWORD>(len), m_bytes, CDataPackage::DONT_DELETE, static_cast<DWORD>(len));
        m_transport->SendData(message);
    }

    template <class Work>
    void Start(Work work)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cleared before the work is handed over. Clearing it afterwards could wipe out a
            // completion that had already arrived, and Wait would then never return.
            m_done = false;
        }
        OnNetwork(work);
        Wait([this] { return m_done; });
    }
    template <class Change>
    void Notify(Change change)
    {
        // The change is made under the mutex, so it cannot slip between the waiter's check of the
        // predicate and its going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        change();
        m_cond.notify_all();
    }
    template <class Predicate>
    void Wait(Predicate predicate)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before sleeping, so a notification that came earlier is not
        // missed, and spurious wake-ups are ignored.
        m_cond.wait(lock, predicate);
    }

    CSmartPointer<CConnectorWrapper> m_connector;
    CSmartPointer<ITransport> m_transport;
    char m_bytes[kMessage] = {};
    // The three counters are set by work run on the network thread and advanced in OnReceive, so
    // they go without m_mutex; only the two flags below are guarded by it.
    int m_tripsLeft = 0;
    size_t m_expected = 0;
    size_t m_received = 0;
    std::vector<std::chrono::steady_clock::time_point> m_marks;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_connected = false;
    bool m_done = false;
};

void BM_TcpRoundTrip100(benchmark::State& state)
{
    Peer ourPeer(Peer::kEcho);
    Peer refPeer(Peer::kEcho);
    OurClient ours(ourPeer.Port());
    const int fd = refPeer.Connect();
    char message[kMessage] = {};
    RunSideBySide(
        state, [&] { ours.RoundTrips(kRoundTrips); },
        [&] {
            for (int i = 0; i < kRoundTrips; ++i) {
                SendAll(fd, message, sizeof(message));
                RecvAll(fd, message, sizeof(message));
            }
        });
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
    // Milliseconds for the whole batch become microseconds per trip: 40 ms over 2000 trips is 20.
    state.counters["ours_us_per_trip"] = state.counters["ours_ms"] * 1e3 / kRoundTrips;
}
BENCHMARK(BM_TcpRoundTrip100)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// The slowest MiB's rate over the median MiB's rate.
double SlowestOverMedian(const std::vector<std::chrono::steady_clock::time_point>& marks)
{
    // Intervals of 1, 1 and 4 ms give rates of 1000, 1000 and 250 MiB/s, hence 0.25. The 1e-9
    // floor prevents division by zero when two marks coincide; fewer than two marks give 0.
    std::vector<double> rates;
    for (size_t i = 1; i < marks.size(); ++i) {
        rates.push_back(1.0 / std::max(1e-9, std::chrono::duration<double>(marks[i] - marks[i - 1]).count()));
    }
    return rates.empty() ? 0 : *std::min_element(rates.begin(), rates.end()) / Median(rates);
}

void BM_TcpReceiveBurst(benchmark::State& state)
{
    Peer ourPeer(Peer::kBurstSource);
    Peer refPeer(Peer::kBurstSource);
    OurClient ours(ourPeer.Port());
    const int fd = refPeer.Connect();
    std::vector<char> buffer(131072);
    // Starts at 1, the highest value possible since the slowest rate cannot exceed the median, and
    // keeps the lowest result of all runs.
    double worst = 1;
    RunSideBySide(
        state, [&] { worst = std::min(worst, SlowestOverMedian(ours.Burst())); },
        [&] {
            SendAll(fd, buffer.data(), 1);
            for (size_t got = 0; got < kBurst;) {
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    break;
                }
                got += static_cast<size_t>(n);
            }
        });
    ::close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kBurst));
    // Throughput is the inverse of time: ours over the reference's.
    state.counters["throughput_ratio"] = state.counters["ratio"] > 0 ? 1 / state.counters["ratio"] : 0;
    state.counters["slowest_mib_over_median"] = worst;
}
BENCHMARK(BM_TcpReceiveBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace
