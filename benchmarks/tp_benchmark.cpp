// TP over TCP next to the plain TCP transport, on loopback in one process:
// for each connection type an echo listener and a client of the library,
// both driven by the network thread (thread strategy 1, no thread proxy).
// Round trip: a 64-byte message there and back. Throughput: 64 KiB
// messages streamed to the echo and counted back (bytes sent per second).
// The ratio of the two rows is the cost of the session layer.
// Reliable: 2 MiB in 4 KiB messages to the echo and back, over TP over TCP,
// over TP over UDP's reliable data directly (next to TP over TCP, in one
// run), and through a python relay that loses 0, 1 or 5 % of the datagrams
// each way. Each benchmark's connections and relays end with it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "base/data_package_ptr.h"
#include "base/msg_queue.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "benchmarks/side_by_side.h"
#include "net/acceptor/acceptor.h"
#include "net/connector/connector.h"
#include "net/tp_mgr.h"
#include "net/transport/transport.h"
#include "tests/support/func_msg.h"
#include "tests/support/loopback_peer.h"

namespace {

const DWORD kThreadStrategyNetwork = 1;

CThreadWrapper* Network()
{
    return CThreadManager::Instance()->GetDefaultNetworkThread();
}

// TP over UDP carries messages as reliable data, the others as their data.
int Send(ITransport* transport, CDataPackage& data)
{
    DWORD type = 0;
    transport->GetOption(TP_OPT_TRANSPORT_TYPE, &type);
    return type == CT_TP_UDP ? transport->SendDataByUDP(data, DF_RELIABLE, 1, 0) : transport->SendData(data);
}

// Sends what it can of `pending`; keeps the rest. False when the transport
// refused for good.
bool Flush(ITransport* transport, CDataPackagePtr& pending)
{
    while (pending) {
        const int rv = Send(transport, *pending);
        if (rv == RV_OK) {
            pending.reset();
        } else if (rv == RV_ERROR_PARTIAL_DATA) {
            pending.reset(pending.release()->ReclaimGarbage());
            return true;
        } else {
            return false;
        }
    }
    return true;
}

// Sends every message back, keeping what the transport cannot take yet.
class EchoSink : public ITransportSink
{
public:
    void OnReceive(CDataPackage& data, ITransport* transport) override
    {
        CDataPackage* copy = data.DuplicatePackage();
        if (m_pending) {
            m_pending->Append(copy);
        } else {
            m_pending.reset(copy);
        }
        Flush(transport, m_pending);
    }
    void OnSend(ITransport* transport) override { Flush(transport, m_pending); }
    void OnDisconnect(int /*reason*/, ITransport* /*transport*/) override {}

private:
    CDataPackagePtr m_pending;
};

// The client end: streams `m_left` bytes in messages of one block and
// counts what comes back.
class ClientSink : public ITransportSink, public IAcceptorConnectorSink
{
public:
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_transport = transport;
        if (result == RV_OK) {
            transport->OpenWithSink(this);
        }
        m_connected = true;
        m_changed.notify_all();
    }
    void OnReceive(CDataPackage& data, ITransport* /*transport*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received += data.GetPackageLength();
        // Only the end wakes the waiter: a wake-up per message would charge
        // the connection that delivers smaller pieces with thread switches.
        if (m_received >= m_expected) {
            m_changed.notify_all();
        }
    }
    void OnSend(ITransport* /*transport*/) override { Pump(); }
    void OnDisconnect(int /*reason*/, ITransport* /*transport*/) override {}

    // On the network thread: lets the connection go.
    void Close()
    {
        m_current.reset();
        if (m_transport.Get() != nullptr) {
            m_transport->Disconnect(0);
            m_transport = nullptr;
        }
    }

    bool WaitConnected()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_connected; });
        return m_transport.Get() != nullptr;
    }

    // Sends `total` bytes in messages of `block` bytes and waits until they
    // are all back.
    void Exchange(uint64_t total, DWORD block)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received = 0;
            m_expected = total;
        }
        m_block.reset(new CDataPackage(block));
        m_block->AdvanceTopLevelWritePtr(block);
        RunOnThread(Network(), [this, total] {
            m_left = total;
            Pump();
            return 0;
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, total] { return m_received >= total; });
    }

private:
    // On the network thread: sends until the transport pushes back.
    void Pump()
    {
        while (m_current || m_left > 0) {
            if (!m_current) {
                m_current.reset(m_block->DuplicatePackage());
                m_left -= m_current->GetPackageLength();
            }
            if (!Flush(m_transport.Get(), m_current) || m_current) {
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    uint64_t m_received = 0;
    uint64_t m_expected = 0;
    CSmartPointer<ITransport> m_transport;
    std::unique_ptr<CDataPackage> m_block;
    CDataPackagePtr m_current;
    uint64_t m_left = 0;
};

// A listener and a connected client of one connection type, kept for the
// run; with a loss of 0 or more, the client talks through the lossy relay.
struct Link
{
    Link(ConnType type, int loss)
    {
        CTPMgr::Instance()->Listen(type, acceptor.ParaOut(), kThreadStrategyNetwork, LB_CURRENT_THREAD);
        unsigned short port = FreeLoopbackPort();
        acceptor->StartListen(&accepted, CNetAddress("127.0.0.1", port));
        if (loss >= 0) {
            relay.reset(new LoopbackPeer({"python3", "-u", STROVIK_SOURCE_DIR "/tests/net/tp/udp_relay.py", "relay",
                                          std::to_string(port), "1", std::to_string(loss), "0", "0"}));
            port = static_cast<unsigned short>(std::atoi(relay->ReadLine().c_str()));
        }
        CTPMgr::Instance()->Connect(type, connector.ParaOut(), kThreadStrategyNetwork);
        connector->AsyncConnect(&client, CNetAddress("127.0.0.1", port), nullptr, "bench", nullptr);
        client.WaitConnected();
    }

    // The connection, the listener and the relay go; on the main thread.
    ~Link()
    {
        RunOnThread(Network(), [this] {
            client.Close();
            if (accepted.held.Get() != nullptr) {
                accepted.held->Disconnect(0);
                accepted.held = nullptr;
            }
            connector->CancelConnect();
            connector = nullptr;
            acceptor->StopListen(0);
            acceptor = nullptr;
            return 0;
        });
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Opens every accepted transport with the echo.
    struct Accepted : public IAcceptorConnectorSink
    {
        void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/) override
        {
            if (result == RV_OK) {
                held = transport;
                transport->OpenWithSink(&echo);
            }
        }
        EchoSink echo;
        CSmartPointer<ITransport> held;
    };

    Accepted accepted;
    ClientSink client;
    std::unique_ptr<LoopbackPeer> relay;
    CSmartPointer<IAcceptor> acceptor;
    CSmartPointer<IConnector> connector;
};

// The links of the benchmark that runs, made on first use.
std::map<std::pair<ConnType, int>, std::unique_ptr<Link>>& Links()
{
    static std::map<std::pair<ConnType, int>, std::unique_ptr<Link>> links;
    return links;
}

Link& GetLink(ConnType type, int loss = -1)
{
    std::unique_ptr<Link>& link = Links()[{type, loss}];
    if (!link) {
        link.reset(new Link(type, loss));
    }
    return *link;
}

// After each benchmark: its connections and relays end with it.
void DropLinks(const benchmark::State& /*state*/)
{
    Links().clear();
}

void BM_RoundTrip(benchmark::State& state, ConnType type)
{
    Link& link = GetLink(type);
    for (auto _ : state) {
        link.client.Exchange(64, 64);
    }
}

void BM_Throughput(benchmark::State& state, ConnType type)
{
    Link& link = GetLink(type);
    const uint64_t total = 16 * 1024 * 1024;
    for (auto _ : state) {
        link.client.Exchange(total, 64 * 1024);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

void BM_Reliable(benchmark::State& state, ConnType type, int loss)
{
    Link& link = GetLink(type, loss);
    const uint64_t total = 2 * 1024 * 1024;
    for (auto _ : state) {
        link.client.Exchange(total, 4096);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

// TP over UDP next to TP over TCP, both direct, alternating in one run:
// the ratio is of times, so the throughput ratio is its inverse.
void BM_ReliableUdpNextToTcp(benchmark::State& state)
{
    Link& udp = GetLink(CT_TP_UDP);
    Link& tcp = GetLink(CT_TP_TCP);
    const uint64_t total = 2 * 1024 * 1024;
    RunSideBySide(
        state, [&] { udp.client.Exchange(total, 4096); }, [&] { tcp.client.Exchange(total, 4096); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}

BENCHMARK_CAPTURE(BM_RoundTrip, tcp, CT_TCP)->UseRealTime()->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_RoundTrip, tp_tcp, CT_TP_TCP)->UseRealTime()->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_Throughput, tcp, CT_TCP)->UseRealTime()->Unit(benchmark::kMillisecond)->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_Throughput, tp_tcp, CT_TP_TCP)->UseRealTime()->Unit(benchmark::kMillisecond)->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_Reliable, tp_tcp, CT_TP_TCP, -1)->UseRealTime()->Unit(benchmark::kMillisecond)->Teardown(DropLinks);
BENCHMARK(BM_ReliableUdpNextToTcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15)->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_Reliable, tp_udp_loss_0, CT_TP_UDP, 0)->UseRealTime()->Unit(benchmark::kMillisecond)->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_Reliable, tp_udp_loss_1, CT_TP_UDP, 1)->UseRealTime()->Unit(benchmark::kMillisecond)->Teardown(DropLinks);
BENCHMARK_CAPTURE(BM_Reliable, tp_udp_loss_5, CT_TP_UDP, 5)->UseRealTime()->Unit(benchmark::kMillisecond)->Teardown(DropLinks);

} // namespace
