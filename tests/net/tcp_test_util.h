// Connecting and driving TCP transports from tests: everything that touches a
// transport runs on the default network thread, which drives it.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/smart_pointer.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/connector/connector_wrapper.h"
#include "net/net_address.h"
#include "net/tp_mgr.h"
#include "tests/net/net_test_util.h"
#include "tests/net/transport_test_sinks.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/func_msg.h"

// Runs `work` on the thread and waits for it.
inline void OnThread(CThreadWrapper* thread, const std::function<void()>& work)
{
    RunOnThread(thread, [&work] {
        work();
        return 0;
    });
}

// Runs `work` on the default network thread and waits for it.
inline void OnNetwork(const std::function<void()>& work)
{
    OnThread(NetworkThread(), work);
}

// A task thread with a timer queue, as the players have; ended with the object.
class TaskThread
{
public:
    TaskThread() { CThreadManager::Instance()->CreateTaskThread(m_thread, TRUE, CThreadManager::TF_JOINABLE, -1); }
    ~TaskThread()
    {
        End();
        FlushDeferredDeletes();
    }
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void Run(const std::function<void()>& work)
    {
        RunOnThread(m_thread, [&work] {
            work();
            return 0;
        });
    }
    CThreadWrapper* Get() const { return m_thread; }
    pthread_t Id() const { return m_thread->GetId(); }

    // Ends the thread now, without waiting for the network threads; the
    // object then does nothing more.
    void End()
    {
        if (m_thread == nullptr) {
            return;
        }
        // Lets deletions deferred on this thread run first.
        Run([] {});
        Run([] {});
        m_thread->Stop(nullptr);
        m_thread->Join(0);
        m_thread->Destory(0);
        m_thread = nullptr;
    }

private:
    CThreadWrapper* m_thread = nullptr;
};

// A python3 TCP server on 127.0.0.1 that prints its port first; the body
// runs with the listening socket `srv`.
inline std::string PythonServer(const std::string& body)
{
    return "import socket, sys, time\n"
           "srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(64)\n"
           "print(srv.getsockname()[1])\n" +
           body;
}

// A python3 server whose backlog its own clients fill, so that further SYNs
// are dropped and a connect to it hangs; prints its port once full.
const char* const kStalledListenerScript =
    "import socket, time\n"
    "srv = socket.socket(); srv.bind(('127.0.0.1', 0)); srv.listen(0)\n"
    "fill = []\n"
    "for i in range(4):\n"
    "    s = socket.socket(); s.setblocking(False); s.connect_ex(srv.getsockname()); fill.append(s)\n"
    "time.sleep(0.3)\n"
    "print(srv.getsockname()[1])\n"
    "time.sleep(60)\n";

// Server body that echoes every connection's bytes back until the peer closes.
const char* const kPythonEchoBody =
    "import threading\n"
    "def serve(c):\n"
    "    while True:\n"
    "        d = c.recv(65536)\n"
    "        if not d: break\n"
    "        c.sendall(d)\n"
    "while True:\n"
    "    c, _ = srv.accept()\n"
    "    threading.Thread(target=serve, args=(c,), daemon=True).start()\n";

// A facade connect to 127.0.0.1:port started on the network thread; the
// indication lands in `sink`.
class TcpConnect
{
public:
    explicit TcpConnect(ConnType type = CT_TCP) : m_connector(new CConnectorWrapper())
    {
        m_connector->Initialize(type);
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
        if (!WaitFor([this] { return sink.Count() > 0; }) || sink.At(0).result != 0) {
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

// A connect of `type` through the factory from a task thread, as the
// library's callers make theirs: the transport reported is a thread proxy,
// opened with the given sink and driven from that thread.
class UserThreadConnect
{
public:
    explicit UserThreadConnect(ConnType type) : m_type(type) {}
    ~UserThreadConnect()
    {
        task.Run([&] {
            if (proxy.Get() != nullptr) {
                proxy->Disconnect(0);
            }
        });
        Release();
    }
    UserThreadConnect(const UserThreadConnect&) = delete;
    UserThreadConnect& operator=(const UserThreadConnect&) = delete;

    // Connects to `peer` and waits for the indication: true with `proxy`
    // set when the connect succeeded.
    bool Start(const CNetAddress& peer, ITransportSink* sink)
    {
        connectSink.SetOnIndication([sink](int result, ITransport* transport) {
            if (result == RV_OK) {
                transport->OpenWithSink(sink);
            }
        });
        task.Run([&] {
            if (CTPMgr::Instance()->Connect(m_type, m_connector, TS_USER_THREAD) == RV_OK) {
                m_connector->AsyncConnect(&connectSink, peer, nullptr, std::string(), nullptr);
            }
        });
        if (!WaitFor([&] { return connectSink.Count() > 0; }) || connectSink.At(0).result != RV_OK) {
            return false;
        }
        task.Run([&] { proxy = connectSink.At(0).transport; });
        return true;
    }

    // SendData of `text` on the task thread.
    int Send(const std::string& text)
    {
        int rv = -1;
        task.Run([&] {
            CDataPackage data(static_cast<DWORD>(text.size()), text.data(), CDataPackage::DONT_DELETE,
                              static_cast<DWORD>(text.size()));
            rv = proxy->SendData(data);
        });
        return rv;
    }

    // Lets go of everything on the task thread, without a Disconnect: the
    // proxy is deleted on its network thread.
    void Release()
    {
        task.Run([&] {
            proxy = nullptr;
            connectSink.Clear();
            if (m_connector != nullptr) {
                m_connector->ReleaseReference();
                m_connector = nullptr;
            }
        });
    }

    TaskThread task;
    RecordingConnectSink connectSink;
    CSmartPointer<ITransport> proxy;

private:
    const ConnType m_type;
    IConnector* m_connector = nullptr;
};
