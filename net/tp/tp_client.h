// What every TP client adds to its kind of session (Base: the TCP session
// base or the UDP one): it takes the lower transport from the base
// connector, runs the handshake its subclass starts, and reports the
// outcome to the connector's sink exactly once; established, it is the
// user's transport, and a lost connection is not made again. The
// connector may cancel the handshake, which reports nothing. Lives on the
// connector's network thread.
#pragma once

#include <string>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "net/tp/tp_base.h"
#include "net/tp/tp_connector.h"
#include "net/tp/tp_pdu.h"

template <class Base, class Client>
class CTPClientT : public Base
{
public:
    CTPClientT(CTPConnectorT<Client>* connector, CThreadWrapper* networkThread, const std::string& multicastId)
        : Base(networkThread, multicastId, FALSE), m_pConnConnector(connector)
    {
    }

    // The base connector's outcome.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/) override
    {
        if (m_bHandShakeCancelled) {
            if (transport != nullptr) {
                CSmartPointer<ITransport> orphan(transport);
                transport->Disconnect(0);
            }
            return;
        }
        this->m_lowerTransport = transport;
        if (RV_SUCCEEDED(result)) {
            result = transport != nullptr ? StartHandShake(*transport) : RV_ERROR_NULL_POINTER;
        }
        RV_LOG_INFO_THIS("aReason=" << result);
        if (RV_FAILED(result)) {
            Indicate(result, nullptr);
        }
    }

    // The lower transport is gone, or what came was broken (10009).
    void OnDisconnect(int reason, ITransport* lower) override
    {
        RV_LOG_INFO_THIS("None Reconnection Disconnect, aReason=" << reason << ", m_status=" << this->GetStatus());
        StopRequests();
        ITransportSink* sink = nullptr;
        const CTPBase::ConnStatus status = this->EndOnLowerLoss(lower, sink);
        if (!m_bIndicated) {
            Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
        } else if (sink != nullptr && status != CTPBase::CS_DISCONNECTED) {
            sink->OnDisconnect(reason, this);
        }
    }

    // The connector gives up: nothing is reported. An established client
    // stays up.
    void CancelHandShake()
    {
        RV_LOG_INFO_THIS("m_bConnectOnceMade=" << m_bConnectOnceMade);
        StopRequests();
        if (m_bConnectOnceMade) {
            return;
        }
        if (this->m_lowerTransport.Get() != nullptr) {
            this->m_lowerTransport->Disconnect(0);
        }
        m_bHandShakeCancelled = true;
        this->SetStatus(CTPBase::CS_DISCONNECTED);
        m_pConnConnector = nullptr;
    }

protected:
    // Opens the lower transport and starts the handshake; a failure is the
    // connect's outcome.
    virtual int StartHandShake(ITransport& transport) = 0;
    // Stops asking the server again, where the handshake does.
    virtual void StopRequests() {}
    // Just established, before the user hears of it.
    virtual void OnEstablished() {}

    void OnRecvConnResp() override
    {
        RV_LOG_INFO_THIS("m_bHandShakeCancelled=" << m_bHandShakeCancelled << ", m_bConnRespRecved="
                                                  << m_bConnRespRecved);
        StopRequests();
        if (m_bHandShakeCancelled) {
            this->CloseSession();
            return;
        }
        // Every response completes the handshake; its result is not
        // consulted, and repeated ones change nothing.
        if (m_bConnRespRecved) {
            return;
        }
        m_bConnRespRecved = true;
        this->m_timer.Cancel();
        this->SetStatus(CTPBase::CS_ESTABLISHED);
        m_bConnectOnceMade = true;
        OnEstablished();
        Indicate(RV_OK, this);
        // The user may have disconnected from inside the indication.
        if (this->GetStatus() == CTPBase::CS_ESTABLISHED) {
            this->ScheduleKeepAliveTimer();
        }
    }

    void OnRecvDisconn(int reason) override
    {
        if (m_bIndicated) {
            Base::OnRecvDisconn(reason);
            return;
        }
        // Refused during the handshake: the connect still gets its one outcome.
        RV_LOG_INFO_THIS("refused, aReason = " << reason);
        StopRequests();
        this->CloseSession();
        Indicate(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr);
    }

    // Sends the connect request with the multicast id; the lower
    // transport's result.
    int SendConnReqPdu()
    {
        const CTPPduConnReq pdu(this->m_multicastId);
        CDataPackage request(pdu.GetEncodeLen());
        pdu.Encode(request);
        const int rv = this->SendDirect(request);
        RV_ASSERT(RV_SUCCEEDED(rv));
        return rv;
    }

    // Gives the connector's sink the outcome, once, and lets the connector go.
    void Indicate(int result, ITransport* transport)
    {
        if (m_bIndicated) {
            return;
        }
        m_bIndicated = true;
        CTPConnectorT<Client>::Indicate(m_pConnConnector, result, transport);
    }

private:
    // Until the outcome is reported or the handshake cancelled.
    CSmartPointer<CTPConnectorT<Client>> m_pConnConnector;
    bool m_bConnRespRecved = false;
    bool m_bConnectOnceMade = false;
    bool m_bHandShakeCancelled = false;
    bool m_bIndicated = false;
};
