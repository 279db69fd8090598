// The client side of a TP session over UDP, made by the TP connector for
// one connect. Once the base connector delivers the UDP transport it sends
// the connect request every 100 ms until the server answers, and gives up
// after 51 requests; the first response establishes the session, which it
// reports to the connector's sink as the transport, once. Established, it
// ticks every keep-alive interval (half the server's) and ends the session
// when the server has been silent for two minutes. Lives on the
// connector's network thread.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/tp/tp_connector.h"
#include "net/tp/tp_udp_base.h"

class CUdpTPClient : public CTPUdpBase
{
public:
    static constexpr LONGLONG kConnReqInterval = 100;
    static constexpr DWORD kMaxConnReqs = 51;

    CUdpTPClient(CTPConnectorT<CUdpTPClient>* connector, CThreadWrapper* networkThread,
                 const std::string& multicastId);
    ~CUdpTPClient() override;

    // The base connector's outcome.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    // The lower transport is gone, or a datagram was broken (10009).
    void OnDisconnect(int reason, ITransport* lower) override;
    void OnTimer(CTimerWrapper* timer) override;
    // The connector gives up: nothing is reported. An established client
    // stays up.
    void CancelHandShake();

protected:
    void OnRecvConnResp() override;
    void OnRecvDisconn(int reason) override;

private:
    void SendConnReq();
    // Gives the connector's sink the outcome, once, and lets the connector go.
    void Indicate(int result, ITransport* transport);

    // Until the outcome is reported or the handshake cancelled.
    CSmartPointer<CTPConnectorT<CUdpTPClient>> m_pConnConnector;
    bool m_bConnRespRecved = false;
    bool m_bConnectOnceMade = false;
    bool m_bHandShakeCancelled = false;
    bool m_bIndicated = false;
    CTimerWrapper m_connReqTimer;
    DWORD m_connReqCount = 0;
};
