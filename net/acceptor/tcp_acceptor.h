// Listens on a TCP address with a socket registered with the reactor of its
// network thread, and hands every accepted connection to the sink as a new
// TCP transport on that thread. Lives on one network thread: StartListen,
// StopListen and the callbacks all run there. When the process runs out of
// descriptors it stops watching the listener for a short while instead of
// failing accept on every pass.
#pragma once

#include "base/timer_wrapper.h"
#include "net/acceptor/acceptor_base.h"
#include "net/event_handler.h"
#include "net/socket_wrapper.h"

class CThreadWrapper;

class CTcpAcceptor : public CAcceptorBase, public IEventHandler, public CTimerWrapperSink
{
public:
    static constexpr int kBacklog = 1024;
    static constexpr int kDeferAcceptSeconds = 5;
    static constexpr int kOutOfDescriptorsPauseMs = 100;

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
    // The pause after running out of descriptors is over: watch again.
    void OnTimer(CTimerWrapper* timer) override;

private:
    int FailListen(int rv);
    // Leaves the listener unwatched for a pause; logs once per shortage.
    void PauseForDescriptors(int err);

    CThreadWrapper* m_networkThread = nullptr;
    CTcpSocket m_socket;
    CTimerWrapper m_pauseTimer;
    bool m_outOfDescriptors = false;
};
