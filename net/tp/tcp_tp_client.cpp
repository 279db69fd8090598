/*
 * Takes a client session from an opened lower transport through the connect request to the
 * response. One timer serves both phases, and the status decides what a tick means: keep-alive
 * work when established, a failed handshake otherwise.
 */
#include "net/tp/tcp_tp_client.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"

CTcpTPClient::CTcpTPClient(CTPConnectorT<CTcpTPClient>* connector, CThreadWrapper* networkThread,
                           const std::string& multicastId)
    : CTPClientT(connector, networkThread, multicastId)
{
    m_connType = CT_TP_TCP;
}

int CTcpTPClient::StartHandShake(ITransport& transport)
{
    const int rv = transport.OpenWithSink(this);
    // The status stays as it was and no request goes out.
    if (RV_FAILED(rv)) {
        return rv;
    }
    SetStatus(CS_CONNECTED);
    if (!m_multicastId.empty() && static_cast<unsigned char>(m_multicastId.at(0)) < 0x20) {
        RV_ASSERT_FAILED("m_multicastId.at(0)>=0x20");
        return RV_OK;
    }
    SendConnReqPdu();
    m_dwConnReqTime = CTPClock::Now();
    return RV_OK;
}

void CTcpTPClient::OnRecvConnResp()
{
    // Set before the base class handles the response, so whatever that triggers already finds the
    // round trip measured.
    m_dwCurrentRTT = static_cast<DWORD>(CTPClock::Now() - m_dwConnReqTime);
    RV_LOG_INFO_THIS("m_dwCurrentRTT=" << m_dwCurrentRTT);
    CTPClientT::OnRecvConnResp();
}

void CTcpTPClient::OnTimer(CTimerWrapper* /*timer*/)
{
    if (GetStatus() == CS_ESTABLISHED) {
        KeepAliveTick();
        return;
    }
    // The handshake took longer than the keep-alive interval.
    m_timer.Cancel();
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(RV_ERROR_NETWORK_CONNECT_TIMEOUT);
    }
    SetStatus(CS_DISCONNECTED);
    Indicate(RV_ERROR_NETWORK_CONNECT_TIMEOUT, nullptr);
}
