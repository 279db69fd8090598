// The server side of a TP session over TCP, made by the TP acceptor for
// one accepted connection. It waits at most a minute for the connect
// request, answers it and hands itself to the acceptor's sink. Established,
// it keeps the session alive on its timer and ends it when the client has
// been silent for two minutes. Nobody holds a server until the acceptor's
// sink takes it: one whose request never comes lets itself go, and its
// deletion closes the connection. Lives on the acceptor's network thread.
#pragma once

#include "base/smart_pointer.h"
#include "net/tp/tp_acceptor.h"
#include "net/tp/tp_base.h"

class CTcpTPServer : public CTPBase
{
public:
    // Milliseconds of TP time an accepted connection has for its request.
    static constexpr LONGLONG kConnReqWait = 60000;

    CTcpTPServer(CTPAcceptorT<CTcpTPServer>* acceptor, CThreadWrapper* networkThread);

    // The accepted lower transport, from the acceptor's sink.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    void OnDisconnect(int reason, ITransport* lower) override;
    void OnTimer(CTimerWrapper* timer) override;

protected:
    void OnRecvConnReq() override;
    LBStrategy GetLBStrategy() const override;

private:
    void SendConnResp(int result);

    CSmartPointer<CTPAcceptorT<CTcpTPServer>> m_acceptor;
    bool m_bGetConnReq = false;
};
