// Listens on a TCP address with a socket registered with the reactor of its
// network thread, and hands every accepted connection to the sink as a new
// TCP transport on that thread. Lives on one network thread: StartListen,
// StopListen and the callbacks all run there.
#pragma once

#include "net/acceptor/acceptor_base.h"
#include "net/event_handler.h"
#include "net/socket_wrapper.h"

class CThreadWrapper;

class CTcpAcceptor : public CAcceptorBase, public IEventHandler
{
public:
    static constexpr int kBacklog = 1024;
    static constexpr int kDeferAcceptSeconds = 5;

    CTcpAcceptor() = default;
    ~CTcpAcceptor() override;

    // 0; 10003 when listening already; 20001 when the socket cannot be
    // opened, bound or listened on; or the reactor's refusal.
    int StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local) override;
    int StopListen(int reason) override;

    OS_HANDLE GetHandle() const override { return m_socket.GetHandle(); }
    // One connection per readiness event: the listener is level-triggered.
    int OnInput(OS_HANDLE fd) override;
    int OnClose(OS_HANDLE fd, MASK mask) override;

private:
    int FailListen(int rv);

    CThreadWrapper* m_networkThread = nullptr;
    CTcpSocket m_socket;
};
