#include "net/tp/udp_tp_client.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"

CUdpTPClient::CUdpTPClient(CTPConnectorT<CUdpTPClient>* connector, CThreadWrapper* networkThread,
                           const std::string& multicastId)
    : CTPUdpBase(networkThread, multicastId, FALSE), m_pConnConnector(connector)
{
    // The client ticks twice as often as the server.
    m_keepAliveInterval = kDefaultKeepAliveInterval / 2;
}

CUdpTPClient::~CUdpTPClient()
{
    m_connReqTimer.Cancel();
}

void CUdpTPClient::Indicate(int result, ITransport* transport)
{
    if (m_bIndicated) {
        return;
    }
    m_bIndicated = true;
    CTPConnectorT<CUdpTPClient>::Indicate(m_pConnConnector, result, transport);
}

void CUdpTPClient::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/)
{
    if (m_bHandShakeCancelled) {
        if (transport != nullptr) {
            CSmartPointer<ITransport> orphan(transport);
            transport->Disconnect(0);
        }
        return;
    }
    m_lowerTransport = transport;
    if (RV_SUCCEEDED(result) && transport == nullptr) {
        result = RV_ERROR_NULL_POINTER;
    }
    // The server cannot tell clients without an id apart from broken ones.
    if (RV_SUCCEEDED(result) && m_multicastId.empty()) {
        RV_LOG_ERROR_THIS("empty multicast id refused");
        transport->Disconnect(0);
        result = RV_ERROR_INVALID_ARG;
    }
    if (RV_FAILED(result)) {
        Indicate(result, nullptr);
        return;
    }
    SetStatus(CS_CONNECTED);
    transport->OpenWithSink(this);
    SendConnReq();
}

void CUdpTPClient::SendConnReq()
{
    if (GetStatus() == CS_ESTABLISHED) {
        return;
    }
    if (m_connReqCount >= kMaxConnReqs) {
        if (m_lowerTransport.Get() != nullptr) {
            m_lowerTransport->Disconnect(RV_ERROR_NETWORK_CONNECT_ERROR);
        }
        Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
        return;
    }
    const CTPPduConnReq pdu(m_multicastId);
    CDataPackage request(pdu.GetEncodeLen());
    pdu.Encode(request);
    const int rv = SendControl(request);
    RV_ASSERT(RV_SUCCEEDED(rv));
    m_connReqTimer.Schedule(this, CTPClock::Interval(kConnReqInterval), 1);
    ++m_connReqCount;
}

void CUdpTPClient::OnRecvConnResp()
{
    RV_LOG_INFO_THIS("m_bHandShakeCancelled=" << m_bHandShakeCancelled << ", m_bConnRespRecved="
                                              << m_bConnRespRecved);
    m_connReqTimer.Cancel();
    if (m_bHandShakeCancelled) {
        m_timer.Cancel();
        if (m_lowerTransport.Get() != nullptr) {
            m_lowerTransport->Disconnect(0);
        }
        return;
    }
    // Repeated requests bring repeated responses.
    if (m_bConnRespRecved) {
        return;
    }
    m_bConnRespRecved = true;
    m_timer.Cancel();
    SetStatus(CS_ESTABLISHED);
    m_bConnectOnceMade = true;
    SendRTT();
    Indicate(RV_OK, this);
    // The user may have disconnected from inside the indication.
    if (GetStatus() == CS_ESTABLISHED) {
        ScheduleKeepAliveTimer();
    }
}

void CUdpTPClient::CancelHandShake()
{
    RV_LOG_INFO_THIS("m_bConnectOnceMade=" << m_bConnectOnceMade);
    m_connReqTimer.Cancel();
    if (m_bConnectOnceMade) {
        return;
    }
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(0);
    }
    m_bHandShakeCancelled = true;
    m_pConnConnector = nullptr;
}

void CUdpTPClient::OnDisconnect(int reason, ITransport* lower)
{
    RV_LOG_INFO_THIS("None Reconnection Disconnect, aReason=" << reason << ", m_status=" << GetStatus());
    if (GetStatus() == CS_DISCONNECTED) {
        return;
    }
    m_connReqTimer.Cancel();
    ITransportSink* sink = nullptr;
    EndOnLowerLoss(lower, sink);
    if (!m_bIndicated) {
        Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
    } else if (sink != nullptr) {
        sink->OnDisconnect(reason, this);
    }
}

void CUdpTPClient::OnRecvDisconn(int reason)
{
    // Refused during the handshake: the connect still gets its one outcome.
    if (!m_bIndicated && GetStatus() == CS_CONNECTED) {
        RV_LOG_INFO_THIS("refused, aReason = " << reason);
        OnDisconnect(reason, m_lowerTransport.Get());
        return;
    }
    CTPUdpBase::OnRecvDisconn(reason);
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
