// The client side of a TP session over TCP, made by the TP connector for
// one connect. Once the base connector delivers a TCP transport it sends
// the connect request with its multicast id and waits for the response;
// then it reports itself to the connector's sink as the transport, once.
// Established, it keeps the session alive on its timer and ends it when
// the server has been silent for two minutes; a lost connection is not
// made again. Lives on the connector's network thread.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "net/tp/tp_base.h"
#include "net/tp/tp_connector.h"

class CTcpTPClient : public CTPBase
{
public:
    CTcpTPClient(CTPConnectorT<CTcpTPClient>* connector, CThreadWrapper* networkThread,
                 const std::string& multicastId);

    // The base connector's outcome.
    void OnConnectIndication(int aReason, ITransport* transport, IAcceptorConnectorId* aRequestId) override;
    // The lower transport is gone, or the stream broke (10009).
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
    CSmartPointer<CTPConnectorT<CTcpTPClient>> m_pConnConnector;
    bool m_bConnRespRecved = false;
    bool m_bConnectOnceMade = false;
    bool m_bHandShakeCancelled = false;
    bool m_bIndicated = false;
    LONGLONG m_dwConnReqTime = 0;
};
