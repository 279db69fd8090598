// Makes one UDP "connection": resolves a host name through the DNS manager
// when needed, asks the shared port manager for a transport to the peer and
// hands it to the upper object from a zero-delay timer on the thread that
// called Connect, never inside Connect. UDP has no handshake: once the
// transport is made, only Close stops the report.
#pragma once

#include <cstring>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"
#include "net/connector/connector.h"
#include "net/connector/peer_resolver.h"
#include "net/dns_manager.h"
#include "net/observer.h"
#include "net/transport/udp_port_manager.h"

template <class UpperType, class UpTrptType, class UpSockType>
class CUdpConnector : public IInternalConnector, public ITimerHandler, public IObserver
{
public:
    explicit CUdpConnector(UpperType& upper) : m_upper(upper), m_portManager(CUdpPortManager::Instance()) {}
    ~CUdpConnector() override { Close(); }
    CUdpConnector(const CUdpConnector&) = delete;
    CUdpConnector& operator=(const CUdpConnector&) = delete;

    int Connect(const CNetAddress& peer, CNetAddress* local) override
    {
        if (local != nullptr && local != &m_addrLocal) {
            m_addrLocal = *local;
        }
        const CNetAddress* target = &peer;
        if (!peer.IsResolved()) {
            if (&peer != &m_addrPeer) {
                m_addrPeer = peer;
            }
            if (RV_FAILED(ResolvePeer(this, m_addrPeer, m_bResolving))) {
                return -1;
            }
            if (m_bResolving) {
                return 0;
            }
            target = &m_addrPeer;
        }
        if (RV_FAILED(m_portManager->Connect(*target, local, m_transport))) {
            m_transport = nullptr;
            return -1;
        }
        m_thread = CThreadManager::Instance()->GetCurrentThread();
        RV_ASSERT_RETURN(m_thread, 0);
        const int rv = m_thread->GetTimerQueue()->Schedule(this, nullptr, CTimeValueWrapper::s_zero, 1);
        RV_ASSERT(RV_SUCCEEDED(rv));
        return 0;
    }

    int Close() override
    {
        if (m_thread != nullptr) {
            m_thread->GetTimerQueue()->Cancel(this);
            m_thread = nullptr;
        }
        if (m_transport != nullptr) {
            // Never handed out: without this it would stay on its port for good.
            CSmartPointer<UpTrptType> transport(m_transport);
            m_transport = nullptr;
            transport->Disconnect(0);
        }
        if (m_bResolving) {
            CDnsManager::Instance()->CancelResolve(this);
            m_bResolving = false;
        }
        return 0;
    }

    void OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/) override
    {
        m_thread = nullptr;
        UpTrptType* transport = m_transport;
        m_transport = nullptr;
        m_upper.OnConnectIndication(RV_OK, transport, this);
    }

    void OnObserve(const char* inTopic, void* data) override
    {
        RV_ASSERT(0 == strcmp(inTopic, "DnsManager"));
        m_bResolving = false;
        const int result = data != nullptr ? *static_cast<int*>(data) : RV_ERROR_FAILURE;
        if (result == RV_OK && Connect(m_addrPeer, &m_addrLocal) != -1) {
            return;
        }
        Close();
        m_upper.OnConnectIndication(RV_ERROR_NETWORK_DNS_FAILURE, nullptr, this);
    }

private:
    CThreadWrapper* m_thread = nullptr;
    UpperType& m_upper;
    UpTrptType* m_transport = nullptr;
    CNetAddress m_addrPeer;
    CNetAddress m_addrLocal;
    bool m_bResolving = false;
    CUdpPortManager* m_portManager;
};
