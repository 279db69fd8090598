/*
 * Runs the client's handshake: once the lower transport is open, each connect request arms a
 * single timer shot for the next one, until the session is established or the requests run out;
 * other timer ticks drive the keep-alive.
 */
#include "net/tp/udp_tp_client.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"

CUdpTPClient::CUdpTPClient(CTPConnectorT<CUdpTPClient>* connector, CThreadWrapper* networkThread,
                           const std::string& multicastId)
    : CTPClientT(connector, networkThread, multicastId)
{
    // The client ticks twice as often as the server.
    m_keepAliveInterval = kDefaultKeepAliveInterval / 2;
}

CUdpTPClient::~CUdpTPClient()
{
    m_connReqTimer.Cancel();
}

int CUdpTPClient::StartHandShake(ITransport& transport)
{
    // The server cannot tell clients without an id from broken ones.
    if (m_multicastId.empty()) {
        RV_LOG_ERROR_THIS("empty multicast id refused");
        transport.Disconnect(0);
        return RV_ERROR_INVALID_ARG;
    }
    SetStatus(CS_CONNECTED);
    transport.OpenWithSink(this);
    SendConnReq();
    return RV_OK;
}

void CUdpTPClient::SendConnReq()
{
    // A tick can still arrive after the response has established the session; it must neither send
    // nor arm the timer again.
    if (GetStatus() == CS_ESTABLISHED) {
        return;
    }
    // The count is checked before sending: calls 1 to 51 each send a request, and the next, about
    // 5.1 seconds after the first, gives up.
    if (m_connReqCount >= kMaxConnReqs) {
        if (m_lowerTransport.Get() != nullptr) {
            m_lowerTransport->Disconnect(RV_ERROR_NETWORK_CONNECT_ERROR);
        }
        Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
        return;
    }
    SendConnReqPdu();
    m_connReqTimer.Schedule(this, CTPClock::Interval(kConnReqInterval), 1);
    ++m_connReqCount;
}

void CUdpTPClient::OnTimer(CTimerWrapper* timer)
{
    if (timer == &m_connReqTimer) {
        SendConnReq();
        return;
    }
    if (GetStatus() == CS_ESTABLISHED) {
        KeepAliveTick();
    }
}
