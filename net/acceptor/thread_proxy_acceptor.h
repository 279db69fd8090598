// Every listener of the library: runs the real acceptor on a network thread,
// picks the network thread that carries each accepted connection, moves the
// transport there and delivers the indication on the thread the thread
// strategy asks for (through a thread-proxy transport on the user thread for
// strategy 0). Deleted on its network thread.
#pragma once

#include <atomic>

#include "base/smart_pointer.h"
#include "net/acceptor/acceptor_base.h"
#include "net/connection_types.h"
#include "net/user_thread_gate.h"

class CThreadWrapper;
class ITransport;

class CThreadProxyAcceptor : public CAcceptorBase, public IAcceptorConnectorSink
{
public:
    // Bound on the wait for the network thread to start listening.
    static constexpr long kStartListenTimeoutSec = 10;

    // Takes its own reference on `realAcceptor`.
    CThreadProxyAcceptor(DWORD connType, ThreadStrategy threadStrategy, LBStrategy lbStrategy,
                         IAcceptor* realAcceptor);
    ~CThreadProxyAcceptor() override;

    // On the user thread; returns once the real acceptor listens (or failed):
    // 0, 10003 when started already, the real acceptor's failure, or 10014
    // when the network thread did not answer in time.
    int StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local) override;
    int StopListen(int reason) override;

    // From the real acceptor, on the network thread.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;

    // For the indication message on the delivering thread.
    bool IsStopped() const { return m_stoppedFlag.load(); }
    // The acceptor keeps listening: the sink stays.
    IAcceptorConnectorSink* TakeSinkForIndication() { return m_userSink.load(); }

protected:
    void OnReferenceDestory() override;

private:
    class CStartListenMsg;
    class CStopListenMsg;

    int StartListen_i(const CNetAddress& local);
    int StopListen_i(int reason);
    // Runs StartListen_i on the network thread and waits, bounded, for it.
    int SendStartListen(const CNetAddress& local);

    std::atomic<IAcceptorConnectorSink*> m_userSink{nullptr};
    const DWORD m_connType;
    const ThreadStrategy m_threadStrategy;
    const LBStrategy m_lbStrategy;
    CSmartPointer<IAcceptor> m_realAcceptor;
    CThreadWrapper* m_userThread = nullptr;
    // Open while listening for a user on another thread.
    CUserThreadGate m_userGate;
    CThreadWrapper* m_networkThread = nullptr;
    std::atomic<bool> m_stoppedFlag{true};
};
