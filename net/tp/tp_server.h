// What every TP server adds to its kind of session (Base: the TCP session
// base or the UDP one): the accepted lower transport, a minute's wait for
// the connect request, the hand-over to the acceptor's sink once the
// request came, the keep-alive tick and the reaction to a lost lower
// transport. Nobody holds a server until the acceptor's sink takes it: one
// whose request never comes, or whose connection goes first, lets itself
// go. Lives on the acceptor's network thread.
#pragma once

#include <string>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "net/tp/tp_acceptor.h"
#include "net/tp/tp_base.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"

template <class Base, class Server>
class CTPServerT : public Base
{
public:
    // Milliseconds of TP time a new connection has for its request.
    static constexpr LONGLONG kConnReqWait = 60000;

    CTPServerT(CTPAcceptorT<Server>* acceptor, CThreadWrapper* networkThread)
        : Base(networkThread, std::string(), TRUE), m_acceptor(acceptor)
    {
    }

    // The accepted lower transport, from the acceptor's sink.
    void OnConnectIndication(int /*result*/, ITransport* transport, IAcceptorConnectorId* /*id*/) override
    {
        if (transport == nullptr) {
            this->LetGo();
            return;
        }
        this->m_timer.Schedule(this, CTPClock::Interval(kConnReqWait), 1);
        this->m_lowerTransport = transport;
        transport->OpenWithSink(this);
        this->SetStatus(CTPBase::CS_CONNECTED);
    }

    void OnDisconnect(int reason, ITransport* lower) override
    {
        RV_LOG_INFO_THIS("aReason = " << reason << ", aTrptId = " << lower << " m_status=" << this->GetStatus());
        ITransportSink* sink = nullptr;
        const CTPBase::ConnStatus status = this->EndOnLowerLoss(lower, sink);
        if (sink != nullptr && status == CTPBase::CS_ESTABLISHED) {
            sink->OnDisconnect(reason, this);
        }
        if (!m_bGetConnReq) {
            this->LetGo();
        }
    }

    void OnTimer(CTimerWrapper* /*timer*/) override
    {
        if (!m_bGetConnReq) {
            RV_LOG_INFO_THIS("m_bGetConnReq=" << m_bGetConnReq << " ref=" << this->GetReference()
                                              << " m_status=" << this->GetStatus());
            this->LetGo();
            return;
        }
        if (this->GetStatus() == CTPBase::CS_ESTABLISHED) {
            this->KeepAliveTick();
        }
    }

protected:
    LBStrategy GetLBStrategy() const override
    {
        return m_acceptor.Get() != nullptr ? m_acceptor->GetLBStrategy() : LB_CURRENT_THREAD;
    }

    void SendConnResp(int result)
    {
        const CTPPduConnResp pdu(result);
        CDataPackage response(CTPPduBase::GetFixLength(TP_PDU_CONN_RESP));
        pdu.Encode(response);
        const int rv = this->SendDirect(response);
        RV_ASSERT(RV_SUCCEEDED(rv));
    }

    // The first request came: the session is established and goes to the
    // listener, or away when nobody listens any more.
    void Establish()
    {
        m_bGetConnReq = true;
        RV_ASSERT(this->GetStatus() == CTPBase::CS_CONNECTED);
        this->m_timer.Cancel();
        CSmartPointer<Server> self(static_cast<Server*>(this));
        this->SetStatus(CTPBase::CS_ESTABLISHED);
        this->ScheduleKeepAliveTimer();
        IAcceptorConnectorSink* sink = m_acceptor->GetAcceptorSink();
        if (sink == nullptr) {
            // Our reference is the last: the session goes when it is dropped.
            RV_LOG_INFO_THIS("not listening any more, let the session go");
            this->CloseSession();
            return;
        }
        sink->OnConnectIndication(RV_OK, this, m_acceptor.Get());
    }

    CSmartPointer<CTPAcceptorT<Server>> m_acceptor;
    bool m_bGetConnReq = false;
};
