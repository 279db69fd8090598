// The listening side of the TP protocol over a base acceptor. The acceptor
// sink takes every lower transport the base acceptor accepts and makes one
// TP server for it; a server hands itself to the acceptor's sink once its
// handshake is done. Everything runs on the network thread of StartListen.
//
// The acceptor and its acceptor sink hold each other until StopListen;
// every server holds the acceptor while it lives, the acceptor sink holds
// no server (an unestablished server keeps itself, see the servers).
#pragma once

#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/acceptor/acceptor_base.h"
#include "net/connection_types.h"
#include "net/current_thread.h"

template <class ServerType>
class CTPAcceptorT;

template <class ServerType>
class CTPAcceptorSinkT : public IAcceptorConnectorSink, public CReferenceControlT<CMutexWrapper>
{
public:
    CTPAcceptorSinkT() = default;
    CTPAcceptorSinkT(const CTPAcceptorSinkT&) = delete;
    CTPAcceptorSinkT& operator=(const CTPAcceptorSinkT&) = delete;

    // One accepted lower transport: a new server takes it.
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override
    {
        RV_ASSERT(RV_SUCCEEDED(result));
        RV_ASSERT_RETURN_VOID(m_acceptor.Get() != nullptr);
        ServerType* server = new ServerType(m_acceptor.Get(), m_acceptor->GetNetworkThread());
        server->OnConnectIndication(result, transport, id);
    }

    void SetConnAcceptor(CTPAcceptorT<ServerType>* acceptor) { m_acceptor = acceptor; }

private:
    CSmartPointer<CTPAcceptorT<ServerType>> m_acceptor;
};

template <class ServerType>
class CTPAcceptorT : public CAcceptorBase
{
public:
    // Takes a reference on both and gives the acceptor sink one on itself.
    CTPAcceptorT(IAcceptor* base, CTPAcceptorSinkT<ServerType>* acceptorSink, LBStrategy strategy)
        : m_baseAcceptor(base), m_acceptorSink(acceptorSink), m_lbStrategy(strategy)
    {
        m_acceptorSink->SetConnAcceptor(this);
    }

    // On a network thread; the base acceptor's result.
    int StartListen(IAcceptorConnectorSink* sink, const CNetAddress& address) override
    {
        m_networkThread = CThreadManager::Instance()->GetCurrentThread();
        if (!IsNetworkThread(m_networkThread)) {
            RV_ASSERT_FAILED("m_networkThread->GetType()==CThreadManager::TT_NETWORK");
        }
        RV_ASSERT_RETURN(m_acceptorSink.Get() != nullptr, RV_ERROR_INVALID_STATE);
        m_sink = sink;
        return m_baseAcceptor->StartListen(m_acceptorSink.Get(), address);
    }

    // Servers still in their handshake find no sink afterwards.
    int StopListen(int reason) override
    {
        if (m_networkThread != nullptr && !IsEqualCurrentThread(m_networkThread->GetId())) {
            RV_ASSERT_FAILED("IsEqualCurrentThread(m_networkThread->GetId())");
        }
        // The acceptor sink's release may drop the last reference but ours.
        CSmartPointer<CTPAcceptorT> self(this);
        m_sink = nullptr;
        const int rv = m_baseAcceptor->StopListen(reason);
        m_acceptorSink = nullptr;
        return rv;
    }

    CThreadWrapper* GetNetworkThread() const { return m_networkThread; }
    IAcceptorConnectorSink* GetAcceptorSink() const { return m_sink; }
    LBStrategy GetLBStrategy() const { return m_lbStrategy; }

private:
    CSmartPointer<IAcceptor> m_baseAcceptor;
    CSmartPointer<CTPAcceptorSinkT<ServerType>> m_acceptorSink;
    const LBStrategy m_lbStrategy;
    CThreadWrapper* m_networkThread = nullptr;
};
