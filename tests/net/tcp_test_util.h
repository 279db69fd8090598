// Connecting and driving TCP transports from tests: everything that touches a
// transport runs on the default network thread, which drives it.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/connector/connector_wrapper.h"
#include "net/net_address.h"
#include "tests/net/transport_test_sinks.h"
#include "tests/support/func_msg.h"

inline CThreadWrapper* DefaultNetworkThread()
{
    return CThreadManager::Instance()->GetDefaultNetworkThread();
}

// Runs `work` on the default network thread and waits for it.
inline void OnNetwork(const std::function<void()>& work)
{
    RunOnThread(DefaultNetworkThread(), [&work] {
        work();
        return 0;
    });
}

// Transports released on the network thread are deleted by a zero-delay
// timer there; the loop fires timers before it runs the next message.
inline void FlushDeferredDeletes()
{
    OnNetwork([] {});
}

// Polls until the predicate holds or the time-out passes.
inline bool WaitUntil(const std::function<bool()>& predicate,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A python3 TCP server on 127.0.0.1 that prints its port first; the body
// runs with the listening socket `srv`.
inline std::string PythonServer(const std::string& body)
{
    return "import socket, sys, time\n"
           "srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(64)\n"
           "print(srv.getsockname()[1])\n" +
           body;
}

// A facade connect to 127.0.0.1:port started on the network thread; the
// indication lands in `sink`.
class TcpConnect
{
public:
    TcpConnect() : m_connector(new CConnectorWrapper())
    {
        m_connector->Initialize(CT_TCP);
    }
    ~TcpConnect()
    {
        OnNetwork([this] {
            m_connector->CancelConnect();
            sink.Clear();
            m_connector = nullptr;
        });
        FlushDeferredDeletes();
    }

    void Start(const CNetAddress& peer, CNetAddress* local = nullptr)
    {
        OnNetwork([&] {
            m_connector->AsyncConnect(&sink, peer, nullptr, std::string(), local);
            returned = true;
        });
    }
    void Start(unsigned short port) { Start(CNetAddress("127.0.0.1", port)); }

    // The transport of a successful connect, or null.
    CSmartPointer<ITransport> WaitTransport()
    {
        if (!WaitUntil([this] { return sink.Count() > 0; }) || sink.At(0).result != 0) {
            return nullptr;
        }
        return sink.At(0).transport;
    }

    CConnectorWrapper* Get() { return m_connector.Get(); }

    RecordingConnectSink sink;
    std::atomic<bool> returned{false};

private:
    CSmartPointer<CConnectorWrapper> m_connector;
};
