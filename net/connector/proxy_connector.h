// The inner connector of proxied TCP: takes proxy records for the destination
// from the proxy manager, has the SOCKS or the HTTP CONNECT connector open a
// tunnel through the record's proxy, and hands the tunnel upward as a fresh TCP transport whose
// peer is the destination, so nothing above sees the proxy. Records are tried
// one after another only while a connector refuses to start at once; a proxy
// that fails later ends the attempt and rewinds the manager's records. Never
// falls back to a direct connection. Runs on the network thread of the connect.
#pragma once

#include <cstring>
#include <string>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/connection_types.h"
#include "net/connector/connector.h"
#include "net/connector/http_proxy_connector.h"
#include "net/connector/http_proxy_info.h"
#include "net/connector/proxy_manager.h"
#include "net/connector/socks_proxy_connector.h"
#include "net/observer.h"
#include "net/transport/transport.h"

template <class UpperType, class UpTrptType, class UpSockType>
class CProxyConnectorT : public IInternalConnector, public IObserver
{
public:
    // Records tried within one connect: a manager that keeps answering
    // records that refuse to start must not hold the network thread.
    static constexpr int kMaxRecordsPerConnect = 16;

    explicit CProxyConnectorT(UpperType& upper)
        : m_upper(upper),
          m_socksConnector(*this),
          m_httpConnector(*this),
          m_httpProxyManager(CProxyManager::Instance())
    {
        RV_ASSERT(m_httpProxyManager);
    }
    ~CProxyConnectorT() override { Close(); }
    CProxyConnectorT(const CProxyConnectorT&) = delete;
    CProxyConnectorT& operator=(const CProxyConnectorT&) = delete;

    // 0: a connector started or the manager answers later; -1: no record
    // could be started.
    int Connect(const CNetAddress& addr, CNetAddress* localAddr) override
    {
        if (&addr != &m_dstAddr) {
            m_dstAddr = addr;
        }
        CSmartPointer<CHttpProxyInfo> refused;
        for (int tried = 0; tried < kMaxRecordsPerConnect; ++tried) {
            CHttpProxyInfo* record = nullptr;
            const IGetProxyInfo::NextReturn answer =
                m_httpProxyManager->GetProxyInfo(m_dstAddr.GetIpDisplayName(), m_dstAddr.GetPort(), record);
            m_currentProxy = record;
            if (record != nullptr) {
                // The manager's reference is now held by m_currentProxy.
                record->ReleaseReference();
            }
            if (answer == IGetProxyInfo::NEXT_PENDING) {
                m_httpProxyManager->AddObserver(this);
                return 0;
            }
            if (answer != IGetProxyInfo::NEXT_OK || m_currentProxy == nullptr) {
                return -1;
            }
            if (StartWith(localAddr) == 0) {
                return 0;
            }
            CloseInner();
            // A manager that answers the refused record again has nothing else.
            if (refused == m_currentProxy) {
                return -1;
            }
            refused = m_currentProxy;
        }
        RV_LOG_WARN_THIS("no record started after " << kMaxRecordsPerConnect);
        return -1;
    }

    int Close() override
    {
        m_currentProxy = nullptr;
        CloseInner();
        if (m_httpProxyManager != nullptr) {
            m_httpProxyManager->RemoveObserver(this);
        }
        return 0;
    }

    // The proxy manager has records now.
    void OnObserve(const char* inTopic, void* /*inData*/) override
    {
        RV_ASSERT(!strcmp(inTopic, "HttpProxyManager"));
        if (Connect(m_dstAddr, nullptr) == -1) {
            Close();
            m_upper.OnConnectIndication(RV_ERROR_NETWORK_PROXY_NOT_FOUND, nullptr, this);
        }
    }

    // The tunnel stands, or the proxied connect failed. `received` holds
    // the bytes that came behind the proxy's answer: the tunnel's first.
    int OnConnectIndication(int inResult, ITransport* inTransport, IInternalConnector* /*inId*/,
                            const std::string& received = std::string())
    {
        CSmartPointer<ITransport> inner(inTransport);
        bool alive = false;
        if (inResult == RV_OK) {
            RV_ASSERT(inTransport);
            if (inTransport != nullptr) {
                inTransport->GetOption(TP_OPT_TRANSPORT_ALIVE, &alive);
            }
        }
        if (alive) {
            m_upper.OnConnectIndication(RV_OK, TakeOver(*inTransport, received), this);
            return 0;
        }
        Close();
        if (inResult == RV_OK) {
            // The tunnel died on the way: not the proxy's fault.
            inResult = RV_ERROR_NETWORK_SOCKET_ERROR;
        } else if (inResult != RV_ERROR_NETWORK_ROUTE_REFUSED) {
            // A proxy that refused the route keeps its place; others may be tried anew.
            m_httpProxyManager->ClearCacheProxy(m_dstAddr.GetIpDisplayName(), m_dstAddr.GetPort());
        }
        m_upper.OnConnectIndication(inResult, nullptr, this);
        return 0;
    }

private:
    // Starts the tunnel through m_currentProxy; 0 when under way.
    int StartWith(CNetAddress* localAddr)
    {
        const int type = m_currentProxy->GetProxyType();
        if (type == CHttpProxyInfo::HTTP_PROXY || type == CHttpProxyInfo::HTTPS_PROXY) {
            m_httpConnector.SetProxyInfo(m_currentProxy.Get());
            return m_httpConnector.Connect(m_dstAddr, localAddr);
        }
        m_socksConnector.SetProxyInfo(m_currentProxy.Get());
        return m_socksConnector.Connect(m_dstAddr, localAddr);
    }

    void CloseInner()
    {
        m_socksConnector.Close();
        m_httpConnector.Close();
    }

    // Moves the tunnel's socket into a new transport whose peer is the
    // destination; the inner transport forgets the socket without closing it.
    UpTrptType* TakeOver(ITransport& inner, const std::string& received)
    {
        OS_HANDLE hdNew = OS_INVALID_HANDLE;
        inner.GetOption(TP_OPT_TRANSPORT_FD, &hdNew);
        RV_ASSERT(hdNew != OS_INVALID_HANDLE);
        OS_HANDLE forget = OS_INVALID_HANDLE;
        const int rv = inner.SetOption(TP_OPT_TRANSPORT_FD, &forget);
        RV_ASSERT(RV_SUCCEEDED(rv));
        m_thread = CThreadManager::Instance()->GetCurrentThread();
        UpTrptType* transport = new UpTrptType(m_thread);
        transport->GetPeer().SetHandle(hdNew);
        transport->SetOption(TP_OPT_TRANSPORT_PEER_ADDR, &m_dstAddr);
        transport->HoldReceived(received);
        return transport;
    }

    CThreadWrapper* m_thread = nullptr;
    UpperType& m_upper;
    CSocksProxyConnectorT<CProxyConnectorT, UpTrptType, UpSockType> m_socksConnector;
    CHttpProxyConnectorT<CProxyConnectorT, UpTrptType, UpSockType> m_httpConnector;
    CSmartPointer<CHttpProxyInfo> m_currentProxy;
    CNetAddress m_dstAddr;
    CProxyManager* m_httpProxyManager = nullptr;
};
