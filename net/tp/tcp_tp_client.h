// The client side of a TP session over TCP, made by the TP connector for
// one connect. Once the base connector delivers a TCP transport it sends
// the connect request and waits for the response, at most one keep-alive
// interval; established, it keeps the session alive on its timer and ends
// it when the server has been silent for two minutes. Lives on the
// connector's network thread.
#pragma once

#include <string>

#include "net/tp/tp_base.h"
#include "net/tp/tp_client.h"

class CTcpTPClient : public CTPClientT<CTPBase, CTcpTPClient>
{
public:
    CTcpTPClient(CTPConnectorT<CTcpTPClient>* connector, CThreadWrapper* networkThread,
                 const std::string& multicastId);

    void OnTimer(CTimerWrapper* timer) override;

protected:
    int StartHandShake(ITransport& transport) override;
    // Takes the handshake's duration as the first round trip.
    void OnRecvConnResp() override;

private:
    LONGLONG m_dwConnReqTime = 0;
};
