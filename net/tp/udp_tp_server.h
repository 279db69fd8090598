// The server side of a TP session over UDP, made by the TP acceptor for
// each new peer. It waits a minute for the connect request and answers
// every request, repeats included; the first establishes the session and
// hands it to the acceptor's sink. A request two minutes or more after
// that means the client started over: the session ends (10001).
// Established, it ticks every keep-alive interval and ends the session when
// the client has been silent for two minutes. Nobody holds a server until
// the acceptor's sink takes it: one whose request never comes lets itself
// go. Lives on the acceptor's network thread.
#pragma once

#include "base/smart_pointer.h"
#include "net/tp/tp_acceptor.h"
#include "net/tp/tp_udp_base.h"

class CUdpTPServer : public CTPUdpBase
{
public:
    // Milliseconds of TP time a new peer has for its request.
    static constexpr LONGLONG kConnReqWait = 60000;
    // Milliseconds after establishment from which a request is a new start.
    static constexpr LONGLONG kLateConnReq = 120000;

    CUdpTPServer(CTPAcceptorT<CUdpTPServer>* acceptor, CThreadWrapper* networkThread);

    // The new peer's lower transport, from the acceptor's sink.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    void OnDisconnect(int reason, ITransport* lower) override;
    void OnTimer(CTimerWrapper* timer) override;

protected:
    void OnRecvConnReq() override;
    LBStrategy GetLBStrategy() const override;

private:
    void SendConnResp(int result);
    // The client started over on a session we still hold.
    void EndStaleSession();

    CSmartPointer<CTPAcceptorT<CUdpTPServer>> m_acceptor;
    bool m_bGetConnReq = false;
    LONGLONG m_lateReqTime = 0;
};
