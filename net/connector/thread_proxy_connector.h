// The connector every caller of the connection factory holds: the caller
// starts and cancels on its own thread, the wrapped connector runs on a
// network thread under an optional time-out (20005), and the result comes
// back on the caller's thread with the transport wrapped in a thread-proxy
// transport (thread strategy 0), or directly on the network thread with the
// real transport. Deleted on its network thread.
#pragma once

#include <atomic>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/timer_handler.h"
#include "net/connection_types.h"
#include "net/connector/connector.h"
#include "net/user_thread_gate.h"

class CThreadWrapper;
class ITransport;

class CThreadProxyConnector : public IConnector,
                              public IAcceptorConnectorSink,
                              public CReferenceControlT<CMutexWrapper>,
                              public ITimerHandler
{
public:
    // Takes its own reference on `lower`.
    CThreadProxyConnector(DWORD type, ThreadStrategy strategy, IConnector* lower);
    ~CThreadProxyConnector() override;
    CThreadProxyConnector(const CThreadProxyConnector&) = delete;
    CThreadProxyConnector& operator=(const CThreadProxyConnector&) = delete;

    uint32_t AddReference() override;
    uint32_t ReleaseReference() override;
    // On a thread the thread manager knows; `timeout` and `local` may be null.
    void AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer, CTimeValueWrapper* timeout,
                      const std::string& name, CNetAddress* local) override;
    void CancelConnect() override;

    // The wrapped connector's result, on the network thread.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    // The connect time-out, on the network thread.
    void OnTimeout(const CTimeValueWrapper& now, LPVOID arg) override;

    // For the indication message on the caller's thread.
    bool IsStopped() const { return m_stoppedFlag.load(); }
    // A connector delivers one connection: handing the sink over stops it.
    IAcceptorConnectorSink* TakeSinkForIndication();

protected:
    void OnReferenceDestory() override;

private:
    class CAsyncConnectMsg;
    class CCancelConnectMsg;

    void AsyncConnect_i(const CNetAddress& peer, CTimeValueWrapper* timeout, const std::string& name,
                        CNetAddress* local);
    void CancelConnect_i();
    void CancelTimer();
    // Counts a transport delivered on the network thread in that thread's load.
    void BindToNetworkThread(ITransport* transport);

    std::atomic<IAcceptorConnectorSink*> m_sink{nullptr};
    const DWORD m_type;
    const ThreadStrategy m_threadStrategy;
    CSmartPointer<IConnector> m_lowerConnector;
    CThreadWrapper* m_userThread = nullptr;
    // Open while a connect is under way for a caller on another thread.
    CUserThreadGate m_userGate;
    CThreadWrapper* m_networkThread = nullptr;
    std::atomic<bool> m_stoppedFlag{true};
    bool m_timerArmed = false;
};
