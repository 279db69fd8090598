#include "net/tp/tcp_tp_client.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"

CTcpTPClient::CTcpTPClient(CTPConnectorT<CTcpTPClient>* connector, CThreadWrapper* networkThread,
                           const std::string& multicastId)
    : CTPBase(networkThread, multicastId, FALSE), m_pConnConnector(connector)
{
    m_connType = CT_TP_TCP;
}

void CTcpTPClient::Indicate(int result, ITransport* transport)
{
    if (m_bIndicated) {
        return;
    }
    m_bIndicated = true;
    CTPConnectorT<CTcpTPClient>::Indicate(m_pConnConnector, result, transport);
}

void CTcpTPClient::OnConnectIndication(int aReason, ITransport* transport, IAcceptorConnectorId* aRequestId)
{
    if (m_pConnConnector.Get() != nullptr && m_pConnConnector->GetBaseConnector() != aRequestId) {
        RV_ASSERT_FAILED("m_pConnConnector->GetBaseConnector() == aRequestId");
    }
    if (m_bHandShakeCancelled) {
        if (transport != nullptr) {
            CSmartPointer<ITransport> orphan(transport);
            transport->Disconnect(0);
        }
        return;
    }
    m_lowerTransport = transport;
    if (RV_SUCCEEDED(aReason)) {
        aReason = transport != nullptr ? transport->OpenWithSink(this) : RV_ERROR_NULL_POINTER;
    }
    RV_LOG_INFO_THIS("aReason=" << aReason);
    if (RV_FAILED(aReason)) {
        Indicate(aReason, nullptr);
        return;
    }
    SetStatus(CS_CONNECTED);
    SendConnReq();
}

void CTcpTPClient::SendConnReq()
{
    if (!m_multicastId.empty() && static_cast<unsigned char>(m_multicastId.at(0)) < 0x20) {
        RV_ASSERT_FAILED("m_multicastId.at(0)>=0x20");
        return;
    }
    const CTPPduConnReq pdu(m_multicastId);
    CDataPackage package(pdu.GetEncodeLen());
    pdu.Encode(package);
    const int rv = SendDirect(package);
    RV_ASSERT(RV_SUCCEEDED(rv));
    m_dwConnReqTime = CTPClock::Now();
}

void CTcpTPClient::OnRecvConnResp()
{
    m_dwCurrentRTT = static_cast<DWORD>(CTPClock::Now() - m_dwConnReqTime);
    RV_LOG_INFO_THIS("m_dwCurrentRTT=" << m_dwCurrentRTT);
    if (m_bHandShakeCancelled) {
        m_timer.Cancel();
        if (m_lowerTransport.Get() != nullptr) {
            m_lowerTransport->Disconnect(0);
        }
        SetStatus(CS_DISCONNECTED);
        return;
    }
    if (m_bConnRespRecved) {
        return;
    }
    m_bConnRespRecved = true;
    m_timer.Cancel();
    // Every response completes the handshake; its result is not consulted.
    SetStatus(CS_ESTABLISHED);
    m_bConnectOnceMade = true;
    Indicate(RV_OK, this);
    // The user may have disconnected from inside the indication.
    if (GetStatus() == CS_ESTABLISHED) {
        ScheduleKeepAliveTimer();
    }
}

void CTcpTPClient::CancelHandShake()
{
    RV_LOG_INFO_THIS("m_bConnectOnceMade=" << m_bConnectOnceMade);
    if (m_bConnectOnceMade) {
        return;
    }
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(0);
    }
    m_bHandShakeCancelled = true;
    SetStatus(CS_DISCONNECTED);
    m_pConnConnector = nullptr;
}

void CTcpTPClient::OnDisconnect(int reason, ITransport* lower)
{
    RV_LOG_INFO_THIS("None Reconnection Disconnect, aReason=" << reason);
    ITransportSink* sink = nullptr;
    const ConnStatus status = EndOnLowerLoss(lower, sink);
    if (!m_bIndicated) {
        Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
    } else if (sink != nullptr && status != CS_DISCONNECTED) {
        sink->OnDisconnect(reason, this);
    }
}

void CTcpTPClient::OnRecvDisconn(int reason)
{
    RV_LOG_INFO_THIS("Normal disconnect, aReason = " << reason);
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(0);
    }
    m_timer.Cancel();
    SetStatus(CS_DISCONNECTED);
    ITransportSink* sink = TakeSink();
    // Refused during the handshake: the connect still gets its one outcome.
    if (!m_bIndicated) {
        Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
    } else if (sink != nullptr) {
        sink->OnDisconnect(reason, this);
    }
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
