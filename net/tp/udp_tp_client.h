// The client side of a TP session over UDP, made by the TP connector for
// one connect. It sends the connect request every 100 ms until the server
// answers and gives up after 51 requests (20004); the first response
// establishes the session. Established, it ticks every keep-alive interval
// (half the server's) and ends the session when the server has been silent
// for two minutes. Lives on the connector's network thread.
#pragma once

#include <string>

#include "base/timer_wrapper.h"
#include "net/tp/tp_client.h"
#include "net/tp/tp_udp_base.h"

class CUdpTPClient : public CTPClientT<CTPUdpBase, CUdpTPClient>
{
public:
    static constexpr LONGLONG kConnReqInterval = 100;
    static constexpr DWORD kMaxConnReqs = 51;

    CUdpTPClient(CTPConnectorT<CUdpTPClient>* connector, CThreadWrapper* networkThread,
                 const std::string& multicastId);
    ~CUdpTPClient() override;

    void OnTimer(CTimerWrapper* timer) override;

protected:
    int StartHandShake(ITransport& transport) override;
    void StopRequests() override { m_connReqTimer.Cancel(); }
    // Measures the round trip at once.
    void OnEstablished() override { SendRTT(); }

private:
    void SendConnReq();

    CTimerWrapper m_connReqTimer;
    DWORD m_connReqCount = 0;
};
