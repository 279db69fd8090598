// The server side of a TP session over TCP, made by the TP acceptor for
// one accepted connection. It answers the connect request once and hands
// itself to the acceptor's sink; established, it keeps the session alive
// and ends it when the client has been silent for two minutes. Lives on
// the acceptor's network thread.
#pragma once

#include "net/tp/tp_base.h"
#include "net/tp/tp_server.h"

class CTcpTPServer : public CTPServerT<CTPBase, CTcpTPServer>
{
public:
    CTcpTPServer(CTPAcceptorT<CTcpTPServer>* acceptor, CThreadWrapper* networkThread);

protected:
    void OnRecvConnReq() override;
};
