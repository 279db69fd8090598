// The server side of a TP session over UDP, made by the TP acceptor for
// each new peer. It answers every connect request, repeats included, as
// the client may have lost the response; the first establishes the
// session and hands it to the acceptor's sink. A request two minutes or
// more after that means the client started over: the session ends
// (10001). Established, it ends the session when the client has been
// silent for two minutes. Lives on the acceptor's network thread.
#pragma once

#include "net/tp/tp_server.h"
#include "net/tp/tp_udp_base.h"

class CUdpTPServer : public CTPServerT<CTPUdpBase, CUdpTPServer>
{
public:
    // Milliseconds after establishment from which a request is a new start.
    static constexpr LONGLONG kLateConnReq = 120000;

    CUdpTPServer(CTPAcceptorT<CUdpTPServer>* acceptor, CThreadWrapper* networkThread);

    // A new peer whose first datagram is no connect request is let go at
    // once: stray datagrams of an ended session would each keep a server
    // for a minute.
    void OnReceive(CDataPackage& data, ITransport* lower) override;

protected:
    void OnRecvConnReq() override;

private:
    // The client started over on a session we still hold.
    void EndStaleSession();

    LONGLONG m_lateReqTime = 0;
};
