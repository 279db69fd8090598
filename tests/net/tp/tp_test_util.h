// Helpers of the TP tests: a sink that keeps message boundaries, payloads
// the python peer makes the same way, and the peer script itself.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "net/acceptor/acceptor.h"
#include "net/tp/tp_clock.h"
#include "net/tp_mgr.h"
#include "net/transport/transport.h"
#include "tests/net/tcp_test_util.h"
#include "tests/net/transport_test_sinks.h"
#include "tests/support/hex.h"
#include "tests/support/loopback_peer.h"

// One line per event; see the scripts' own descriptions.
const char kTPPeerScript[] = STROVIK_SOURCE_DIR "/tests/net/tp/tp_peer.py";
const char kUdpRelayScript[] = STROVIK_SOURCE_DIR "/tests/net/tp/udp_relay.py";

class TPPeer : public LoopbackPeer
{
public:
    // Python starts slowly on a loaded machine, and some lines wait for a
    // time-out of the library first.
    static constexpr int kLineTimeoutMs = 60000;

    explicit TPPeer(std::vector<std::string> args, const char* script = kTPPeerScript)
        : LoopbackPeer(Argv(std::move(args), script))
    {
    }

    std::string Line() { return ReadLine(kLineTimeoutMs); }
    // The port a listening peer prints first; 0 when none came.
    unsigned short Port() { return static_cast<unsigned short>(std::atoi(Line().c_str())); }

private:
    static std::vector<std::string> Argv(std::vector<std::string> args, const char* script)
    {
        args.insert(args.begin(), {"python3", "-u", script});
        return args;
    }
};

// How long a test waits for what must come; generous for loaded machines.
const std::chrono::seconds kPatience(60);

// TP time runs `rate` times faster while the object lives; made before the
// sessions it is meant for.
class FastTPClock
{
public:
    explicit FastTPClock(DWORD rate) { CTPClock::SetRate(rate); }
    ~FastTPClock() { CTPClock::SetRate(1); }
    FastTPClock(const FastTPClock&) = delete;
    FastTPClock& operator=(const FastTPClock&) = delete;
};

// TP time stands still while the object lives.
class HeldTPClock
{
public:
    HeldTPClock() { CTPClock::Hold(true); }
    ~HeldTPClock() { CTPClock::Hold(false); }
    void Advance(LONGLONG ms) { CTPClock::Advance(ms); }
    HeldTPClock(const HeldTPClock&) = delete;
    HeldTPClock& operator=(const HeldTPClock&) = delete;
};

// Byte j of a payload of `size` bytes, as the peer makes it.
inline std::string PeerPayload(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t j = 0; j < size; ++j) {
        bytes[j] = static_cast<char>((7 * j + size) & 0xFF);
    }
    return bytes;
}

inline std::string Le32(DWORD value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

inline std::string Le16(WORD value)
{
    return std::string(reinterpret_cast<const char*>(&value), 2);
}

// A segment of channel 1: type, number, length, channel, data.
inline std::string ChannelSegment(DWORD seq, const std::string& payload)
{
    return std::string(1, '\x0E') + Le32(seq) + Le16(static_cast<WORD>(payload.size())) + '\x01' + payload;
}

// A data PDU of the shortest type for `payload`.
inline std::string DataPdu(const std::string& payload)
{
    if (payload.size() <= 255) {
        return std::string(1, '\x04') + static_cast<char>(payload.size()) + payload;
    }
    return std::string(1, '\x05') + Le32(static_cast<DWORD>(payload.size())) + payload;
}

// Sends `bytes` as one package over caller memory.
inline int SendBytes(ITransport* transport, const std::string& bytes)
{
    CDataPackage data(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                      static_cast<DWORD>(bytes.size()));
    return transport->SendData(data);
}

// Records every delivery as one message, and echoes it when asked to.
class MessageSink : public ITransportSink
{
public:
    explicit MessageSink(bool echo = false) : m_echo(echo) {}

    void OnReceive(CDataPackage& data, ITransport* transport) override
    {
        const std::string bytes = data.FlattenPackage();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messages.push_back(bytes);
        }
        if (m_echo) {
            SendBytes(transport, bytes);
        }
    }
    void OnSend(ITransport* /*transport*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_sends;
    }
    void OnDisconnect(int reason, ITransport* /*transport*/) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disconnects.push_back(reason);
    }

    std::vector<std::string> Messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    size_t MessageCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.size();
    }
    int Sends() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sends;
    }
    std::vector<int> Disconnects() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_disconnects;
    }

private:
    const bool m_echo;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
    int m_sends = 0;
    std::vector<int> m_disconnects;
};

// The library's TP listener on 127.0.0.1, delivering on the network
// thread that carries each session; it opens every session with its sink,
// which echoes unless told not to.
class TPEchoServer
{
public:
    explicit TPEchoServer(LBStrategy lb = LB_CURRENT_THREAD, ConnType type = CT_TP_TCP, bool echo = true)
        : sink(echo)
    {
        EXPECT_EQ(RV_OK, CTPMgr::Instance()->Listen(type, m_acceptor.ParaOut(), 1, lb));
        connects.SetOnIndication([this](int result, ITransport* transport) {
            if (RV_SUCCEEDED(result)) {
                transport->OpenWithSink(&sink);
            }
        });
        port = FreeLoopbackPort();
        EXPECT_EQ(RV_OK, m_acceptor->StartListen(&connects, CNetAddress("127.0.0.1", port)));
    }
    ~TPEchoServer()
    {
        m_acceptor->StopListen(0);
        // Each session ends on the thread that carries it.
        for (size_t i = 0; i < connects.Count(); ++i) {
            const RecordingConnectSink::Indication indication = connects.At(i);
            if (indication.transport.Get() != nullptr) {
                RunOnThread(CThreadManager::Instance()->GetNetworkThread(indication.thread), [&] {
                    return indication.transport->Disconnect(0);
                });
            }
        }
        OnNetwork([this] {
            connects.Clear();
            m_acceptor = nullptr;
        });
        FlushDeferredDeletes();
    }
    TPEchoServer(const TPEchoServer&) = delete;
    TPEchoServer& operator=(const TPEchoServer&) = delete;

    // Runs `work` with a session on the thread that carries it.
    template <class Work>
    void OnSession(size_t index, Work work)
    {
        const RecordingConnectSink::Indication indication = connects.At(index);
        RunOnThread(CThreadManager::Instance()->GetNetworkThread(indication.thread), [&] {
            work(indication.transport.Get());
            return 0;
        });
    }

    MessageSink sink;
    RecordingConnectSink connects;
    unsigned short port = 0;

private:
    CSmartPointer<IAcceptor> m_acceptor;
};
