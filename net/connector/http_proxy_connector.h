// The proxy connector's inner connector for HTTP and HTTPS proxy records:
// opens a CONNECT tunnel to the destination through the record's proxy and
// hands the tunnel's transport to the upper connector. Runs on the network
// thread of the connect; the tunnel object is made once and reused.
#pragma once

#include <memory>
#include <string>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "net/connector/connector.h"
#include "net/connector/http_proxy_info.h"
#include "net/connector/http_tunnel.h"

template <class UpperType, class UpTrptType, class UpSockType>
class CHttpProxyConnectorT : public IInternalConnector, public IHttpTunnelSink
{
public:
    explicit CHttpProxyConnectorT(UpperType& upper) : m_upper(upper) {}
    ~CHttpProxyConnectorT() override { Close(); }
    CHttpProxyConnectorT(const CHttpProxyConnectorT&) = delete;
    CHttpProxyConnectorT& operator=(const CHttpProxyConnectorT&) = delete;

    void SetProxyInfo(CHttpProxyInfo* inProxyInfo)
    {
        RV_ASSERT_RETURN_VOID(inProxyInfo);
        m_proxyInfo = inProxyInfo;
        RV_ASSERT(m_proxyInfo->GetProxyType() == CHttpProxyInfo::HTTP_PROXY ||
                  m_proxyInfo->GetProxyType() == CHttpProxyInfo::HTTPS_PROXY);
    }

    // 0: one indication follows; -1: nothing started (no record, no HTTP
    // layer, or the client refused).
    int Connect(const CNetAddress& dst, CNetAddress* /*localAddr*/) override
    {
        RV_ASSERT_RETURN(m_proxyInfo, -1);
        if (!m_tunnel) {
            m_tunnel.reset(MakeHttpTunnel());
            if (!m_tunnel) {
                RV_LOG_WARN_THIS("no HTTP tunnel maker installed");
                return -1;
            }
        }
        m_dstAddr = dst;
        return m_tunnel->Connect(m_proxyInfo.Get(), m_dstAddr, this) == 0 ? 0 : -1;
    }

    int Close() override
    {
        if (m_tunnel) {
            m_tunnel->Close();
        }
        m_proxyInfo = nullptr;
        return 0;
    }

    void OnTunnel(int result, ITransport* transport, const std::string& received) override
    {
        m_upper.OnConnectIndication(result, transport, this, received);
    }

private:
    UpperType& m_upper;
    CNetAddress m_dstAddr;
    CSmartPointer<CHttpProxyInfo> m_proxyInfo;
    std::unique_ptr<IHttpTunnel> m_tunnel;
};
