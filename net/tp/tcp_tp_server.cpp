#include "net/tp/tcp_tp_server.h"

CTcpTPServer::CTcpTPServer(CTPAcceptorT<CTcpTPServer>* acceptor, CThreadWrapper* networkThread)
    : CTPServerT(acceptor, networkThread)
{
    m_connType = CT_TP_TCP;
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
    // Held across the response: a failed send may end the session.
    CSmartPointer<CTcpTPServer> self(this);
    SendConnResp(RV_OK);
    Establish();
}
