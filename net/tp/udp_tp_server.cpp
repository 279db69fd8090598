#include "net/tp/udp_tp_server.h"

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"

CUdpTPServer::CUdpTPServer(CTPAcceptorT<CUdpTPServer>* acceptor, CThreadWrapper* networkThread)
    : CTPUdpBase(networkThread, std::string(), TRUE), m_acceptor(acceptor)
{
}

LBStrategy CUdpTPServer::GetLBStrategy() const
{
    return m_acceptor.Get() != nullptr ? m_acceptor->GetLBStrategy() : LB_CURRENT_THREAD;
}

void CUdpTPServer::OnConnectIndication(int /*result*/, ITransport* transport, IAcceptorConnectorId* /*id*/)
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

void CUdpTPServer::OnRecvConnReq()
{
    RV_LOG_INFO_THIS("CUdpTPServer::OnRecvConnReq, m_status" << GetStatus() << ", m_bGetConnReq=" << m_bGetConnReq);
    // The group of a session is its id: one without is not a client of ours.
    if (m_multicastId.empty()) {
        RV_LOG_WARN_THIS("empty multicast id refused");
        return;
    }
    // A client that lost the response asks again.
    SendConnResp(RV_OK);
    if (m_bGetConnReq) {
        if (CTPClock::Now() >= m_lateReqTime) {
            EndStaleSession();
        }
        return;
    }
    m_bGetConnReq = true;
    RV_ASSERT(GetStatus() == CS_CONNECTED);
    m_timer.Cancel();
    CSmartPointer<CUdpTPServer> self(this);
    SetStatus(CS_ESTABLISHED);
    ScheduleKeepAliveTimer();
    m_lateReqTime = CTPClock::Now() + kLateConnReq;
    IAcceptorConnectorSink* sink = m_acceptor->GetAcceptorSink();
    if (sink == nullptr) {
        // Our reference is the last: the session goes when it is dropped.
        RV_LOG_INFO_THIS("not listening any more, let the session go");
        CloseSession();
        return;
    }
    sink->OnConnectIndication(RV_OK, this, m_acceptor.Get());
}

void CUdpTPServer::EndStaleSession()
{
    RV_LOG_WARN_THIS("after long time get conn request, it should be wrong, disconnect the connection");
    SendDisconn(0);
    CloseSession();
    ClearBuffers();
    ITransportSink* sink = TakeSink();
    if (sink != nullptr) {
        sink->OnDisconnect(RV_ERROR_FAILURE, this);
    }
}

void CUdpTPServer::SendConnResp(int result)
{
    const CTPPduConnResp pdu(result);
    CDataPackage response(CTPPduBase::GetFixLength(TP_PDU_CONN_RESP));
    pdu.Encode(response);
    const int rv = SendControl(response);
    RV_ASSERT(RV_SUCCEEDED(rv));
}

void CUdpTPServer::OnTimer(CTimerWrapper* /*timer*/)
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

void CUdpTPServer::OnDisconnect(int reason, ITransport* lower)
{
    RV_LOG_INFO_THIS("CUdpTPServer::OnDisconnect(), aReason = " << reason << ", aTrptId = " << lower
                                                               << " m_status=" << GetStatus());
    if (!m_bGetConnReq) {
        LetGo();
        return;
    }
    ITransportSink* sink = nullptr;
    const ConnStatus status = EndOnLowerLoss(lower, sink);
    if (sink != nullptr && status == CS_ESTABLISHED) {
        sink->OnDisconnect(reason, this);
    }
}
