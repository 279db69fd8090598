#include "net/tp/tcp_tp_server.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"

CTcpTPServer::CTcpTPServer(CTPAcceptorT<CTcpTPServer>* acceptor, CThreadWrapper* networkThread)
    : CTPBase(networkThread, std::string(), TRUE), m_acceptor(acceptor)
{
    m_connType = CT_TP_TCP;
}

LBStrategy CTcpTPServer::GetLBStrategy() const
{
    return m_acceptor.Get() != nullptr ? m_acceptor->GetLBStrategy() : LB_CURRENT_THREAD;
}

void CTcpTPServer::OnConnectIndication(int /*result*/, ITransport* transport, IAcceptorConnectorId* /*id*/)
{
    if (transport == nullptr) {
        LetGo();
        return;
    }
    m_timer.Schedule(this, CTPClock::Interval(kConnReqWait), 1);
    m_lowerTransport = transport;
    transport->OpenWithSink(this);
    SetStatus(CS_CONNECTED);
}

void CTcpTPServer::OnRecvConnReq()
{
    if (GetStatus() == CS_DISCONNECTED) {
        return;
    }
    if (!m_multicastId.empty() && static_cast<unsigned char>(m_multicastId.at(0)) < 0x20) {
        RV_ASSERT_FAILED("m_multicastId.at(0)>=0x20");
        return;
    }
    if (m_bGetConnReq) {
        // The session went to the listener once already.
        RV_LOG_WARN_THIS("repeated conn request ignored");
        return;
    }
    m_bGetConnReq = true;
    RV_ASSERT(GetStatus() == CS_CONNECTED);
    m_timer.Cancel();
    CSmartPointer<CTcpTPServer> self(this);
    SendConnResp(RV_OK);
    SetStatus(CS_ESTABLISHED);
    ScheduleKeepAliveTimer();
    IAcceptorConnectorSink* sink = m_acceptor->GetAcceptorSink();
    if (sink == nullptr) {
        // Our reference is the last: the session goes when it is dropped.
        RV_LOG_INFO_THIS("not listening any more, let the session go");
        CloseSession();
        return;
    }
    sink->OnConnectIndication(RV_OK, this, m_acceptor.Get());
}

void CTcpTPServer::SendConnResp(int result)
{
    const CTPPduConnResp pdu(result);
    CDataPackage package(CTPPduBase::GetFixLength(TP_PDU_CONN_RESP));
    pdu.Encode(package);
    const int rv = SendDirect(package);
    RV_ASSERT(RV_SUCCEEDED(rv));
}

void CTcpTPServer::OnTimer(CTimerWrapper* /*timer*/)
{
    if (!m_bGetConnReq) {
        RV_LOG_INFO_THIS("m_bGetConnReq=" << m_bGetConnReq << " ref=" << GetReference() << " m_status=" << GetStatus());
        LetGo();
        return;
    }
    if (GetStatus() == CS_ESTABLISHED) {
        KeepAliveTick();
    }
}

void CTcpTPServer::OnDisconnect(int reason, ITransport* lower)
{
    RV_LOG_INFO_THIS("aReason = " << reason << ", aTrptId = " << lower << " m_status=" << GetStatus());
    ITransportSink* sink = nullptr;
    const ConnStatus status = EndOnLowerLoss(lower, sink);
    if (sink != nullptr && status == CS_ESTABLISHED) {
        sink->OnDisconnect(reason, this);
    }
    if (!m_bGetConnReq) {
        LetGo();
    }
}
