/*
 * Answers the connect requests of one peer and keeps the deadline that tells a repeated request
 * from a client's new start.
 */
#include "net/tp/udp_tp_server.h"

CUdpTPServer::CUdpTPServer(CTPAcceptorT<CUdpTPServer>* acceptor, CThreadWrapper* networkThread)
    : CTPServerT(acceptor, networkThread)
{
}

void CUdpTPServer::OnReceive(CDataPackage& data, ITransport* lower)
{
    // The base handles the datagram first, so the check below already sees whether it was a
    // connect request.
    CTPUdpBase::OnReceive(data, lower);
    if (!m_bGetConnReq && IsConnect()) {
        RV_LOG_INFO_THIS("no connect request, let the peer go");
        LetGo();
    }
}

void CUdpTPServer::OnRecvConnReq()
{
    RV_LOG_INFO_THIS("CUdpTPServer::OnRecvConnReq, m_status" << GetStatus() << ", m_bGetConnReq=" << m_bGetConnReq);
    // The group of a session is its id: one without is not a client of ours.
    if (m_multicastId.empty()) {
        RV_LOG_WARN_THIS("empty multicast id refused");
        return;
    }
    SendConnResp(RV_OK);
    if (!m_bGetConnReq) {
        // With the first request at 5000, one at 124999 is merely answered again; one at 125000 is
        // answered and then ends the session.
        m_lateReqTime = CTPClock::Now() + kLateConnReq;
        Establish();
    } else if (IsConnect() && CTPClock::Now() >= m_lateReqTime) {
        EndStaleSession();
    }
}

void CUdpTPServer::EndStaleSession()
{
    RV_LOG_WARN_THIS("after long time get conn request, it should be wrong, disconnect the connection");
    SendDisconn(0);
    CloseSession();
    ClearBuffers();
    // The sink comes last: nothing here touches the session after its callback, which may release
    // it.
    ITransportSink* sink = TakeSink();
    if (sink != nullptr) {
        sink->OnDisconnect(RV_ERROR_FAILURE, this);
    }
}
