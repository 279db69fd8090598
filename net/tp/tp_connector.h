// The client side of the TP protocol over a base connector: each connect
// attempt makes one TP client, which the base connector hands the lower
// transport to; once the client's handshake is done the client reaches this
// connector's sink as the connected transport. Runs on the network thread
// of AsyncConnect (the thread-proxy connector in front brings the call
// there). Reference counted; a client holds its connector until it has
// reported or was cancelled, so the sink it reports to stays reachable.
#pragma once

#include <string>

#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/connector/connector.h"
#include "net/connector/proxy_query.h"
#include "net/current_thread.h"

template <class ClientType>
class CTPConnectorT : public IConnector, public CReferenceControlT<CMutexWrapper>
{
public:
    // Takes its own reference on `base`.
    explicit CTPConnectorT(IConnector* base) : m_baseConnector(base) {}
    CTPConnectorT(const CTPConnectorT&) = delete;
    CTPConnectorT& operator=(const CTPConnectorT&) = delete;

    uint32_t AddReference() override { return CReferenceControlT<CMutexWrapper>::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT<CMutexWrapper>::ReleaseReference(); }

    // On a network thread. `name` becomes the client's multicast id.
    void AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer, CTimeValueWrapper* timeout,
                      const std::string& name, CNetAddress* local) override
    {
        m_networkThread = CThreadManager::Instance()->GetCurrentThread();
        RV_ASSERT_RETURN_VOID(m_networkThread);
        if (!IsNetworkThread(m_networkThread)) {
            RV_ASSERT_FAILED("m_networkThread->GetType()==CThreadManager::TT_NETWORK");
        }
        m_sink = sink;
        std::string host;
        unsigned short port = 0;
        if (QueryTcpDestination(peer, host, port)) {
            // The base connector asks the hook itself; this line only tells.
            RV_LOG_INFO_THIS("proxy addr=" << host << ",port=" << port);
        }
        m_client = new ClientType(this, m_networkThread, name);
        m_baseConnector->AsyncConnect(m_client.Get(), peer, timeout, name, local);
    }

    // On the thread of AsyncConnect. An established client stays up.
    void CancelConnect() override
    {
        // The client may hold the last reference, and drops it here.
        CSmartPointer<CTPConnectorT> self(this);
        if (m_networkThread != nullptr && !IsEqualCurrentThread(m_networkThread->GetId())) {
            RV_ASSERT_FAILED("IsEqualCurrentThread(m_networkThread->GetId())");
        }
        RV_LOG_INFO_THIS("m_client =" << m_client.Get());
        if (m_client.Get() != nullptr) {
            m_client->CancelHandShake();
            m_client = nullptr;
        }
        m_baseConnector->CancelConnect();
    }

    IConnector* GetBaseConnector() const { return m_baseConnector.Get(); }
    IAcceptorConnectorSink* GetConnectorSink() const { return m_sink; }

    // A client's outcome, for the sink. `connector` is the client's hold on
    // its connector, dropped here: the sink may release the connector too.
    static void Indicate(CSmartPointer<CTPConnectorT>& connector, int result, ITransport* transport)
    {
        CSmartPointer<CTPConnectorT> self = connector;
        connector = nullptr;
        if (self.Get() != nullptr && self->m_sink != nullptr) {
            self->m_sink->OnConnectIndication(result, transport, self.Get());
        }
    }

private:
    IAcceptorConnectorSink* m_sink = nullptr;
    CSmartPointer<IConnector> m_baseConnector;
    CSmartPointer<ClientType> m_client;
    CThreadWrapper* m_networkThread = nullptr;
};
