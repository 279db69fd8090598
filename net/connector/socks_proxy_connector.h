// Opens a tunnel through a SOCKS4 or SOCKS5 proxy: connects to the proxy with
// its own TCP connector, runs the CONNECT exchange for the destination's IPv4
// address and port, and hands the proxy connection, now a tunnel, to the
// upper object. Offers SOCKS5 proxies no authentication only: the record's
// user name and password never leave the process. Runs on the network thread
// of its TCP connector; no time-out of its own.
#pragma once

#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "net/connector/connector.h"
#include "net/connector/http_proxy_info.h"
#include "net/connector/tcp_connector.h"
#include "net/transport/transport.h"

template <class UpperType, class UpTrptType, class UpSockType>
class CSocksProxyConnectorT : public IInternalConnector, public ITransportSink
{
public:
    enum {
        STATE_IDLE = 0,
        STATE_NEGOTIATING = 1,
        STATE_CONNECTING = 2,
        STATE_SUCCESS = 3,
    };

    explicit CSocksProxyConnectorT(UpperType& upper, CHttpProxyInfo* proxyInfo = nullptr)
        : m_upper(upper), m_connectorTcp(*this)
    {
        if (proxyInfo != nullptr) {
            SetProxyInfo(proxyInfo);
        }
    }
    ~CSocksProxyConnectorT() override { Close(); }
    CSocksProxyConnectorT(const CSocksProxyConnectorT&) = delete;
    CSocksProxyConnectorT& operator=(const CSocksProxyConnectorT&) = delete;

    void SetProxyInfo(CHttpProxyInfo* inProxyInfo)
    {
        RV_ASSERT_RETURN_VOID(inProxyInfo);
        m_proxyInfo = inProxyInfo;
        RV_ASSERT(m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK4_PROXY ||
                  m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK5_PROXY);
    }

    // The local address is not used: the connection goes to the proxy.
    int Connect(const CNetAddress& addr, CNetAddress* /*localAddr*/) override
    {
        RV_ASSERT(m_state == STATE_IDLE);
        RV_ASSERT_RETURN(m_transport == NULL, -1);
        RV_ASSERT_RETURN(m_proxyInfo, -1);
        // The proxy is asked for an address, never a name: a destination
        // still waiting for its lookup goes out as 0.0.0.0.
        RV_ASSERT(addr.IsResolved());
        m_dstIp = addr.IsResolved() ? addr.GetPtr()->sin_addr.s_addr : 0;
        m_dstPort = addr.GetPtr()->sin_port;
        const CNetAddress proxy(m_proxyInfo->GetHostName().c_str(), m_proxyInfo->GetPort());
        return m_connectorTcp.Connect(proxy, nullptr);
    }

    int Close() override
    {
        m_connectorTcp.Close();
        if (m_transport != nullptr) {
            // Still ours: the handshake never finished.
            m_transport->Disconnect(RV_OK);
            m_transport = nullptr;
        }
        m_proxyInfo = nullptr;
        m_state = STATE_IDLE;
        return 0;
    }

    // The TCP connection to the proxy stands or failed.
    int OnConnectIndication(int inResult, UpTrptType* inTransport, IInternalConnector* inId)
    {
        RV_ASSERT(m_state == STATE_IDLE);
        RV_ASSERT(&m_connectorTcp == inId);
        m_transport = inTransport;
        int result = inResult;
        if (result == RV_OK) {
            RV_ASSERT(m_transport);
            result = m_transport != nullptr ? m_transport->OpenWithSink(this) : RV_ERROR_NULL_POINTER;
            if (result == RV_OK) {
                result = StartNewRequest();
            }
        }
        if (result != RV_OK) {
            Fail(result);
        }
        return 0;
    }

    // Sends the message of the current state.
    int StartNewRequest()
    {
        BYTE message[12];
        DWORD length = 0;
        const BOOL socks4 = m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK4_PROXY;
        if (m_state == STATE_IDLE && socks4) {
            static const char kUserId[] = "qvt";
            message[length++] = 0x04;
            message[length++] = 0x01;
            length = Append(message, length, &m_dstPort, sizeof(m_dstPort));
            length = Append(message, length, &m_dstIp, sizeof(m_dstIp));
            // With its terminating zero.
            length = Append(message, length, kUserId, sizeof(kUserId));
            m_state = STATE_CONNECTING;
        } else if (m_state == STATE_IDLE) {
            static const BYTE kMethods[] = {0x00};
            message[length++] = 0x05;
            message[length++] = sizeof(kMethods);
            length = Append(message, length, kMethods, sizeof(kMethods));
            m_state = STATE_NEGOTIATING;
        } else if (m_state == STATE_NEGOTIATING) {
            RV_ASSERT(m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK5_PROXY);
            message[length++] = 0x05;
            message[length++] = 0x01;
            message[length++] = 0x00;
            message[length++] = 0x01;
            length = Append(message, length, &m_dstIp, sizeof(m_dstIp));
            length = Append(message, length, &m_dstPort, sizeof(m_dstPort));
            m_state = STATE_CONNECTING;
        } else {
            RV_LOG_ERROR_THIS("wrong state=" << m_state);
            RV_ASSERT(FALSE);
            return RV_ERROR_UNEXPECTED;
        }
        CDataPackage data(length, reinterpret_cast<LPCSTR>(message), CDataPackage::DONT_DELETE, length);
        const int rv = m_transport->SendData(data);
        if (rv != RV_OK) {
            RV_LOG_ERROR_THIS("SendData() failed! len=" << length << " rv=" << rv);
        }
        return rv;
    }

    // The proxy's answer; only the first block of a chained package is read.
    void OnReceive(CDataPackage& inData, ITransport* /*transport*/) override
    {
        RV_ASSERT(!inData.GetNext());
        const unsigned int len = inData.GetTopLevelLength();
        const BYTE* buf = reinterpret_cast<const BYTE*>(inData.GetTopLevelReadPtr());
        const unsigned int b0 = len > 0 ? buf[0] : 0;
        const unsigned int b1 = len > 1 ? buf[1] : 0;
        switch (m_state) {
        case STATE_NEGOTIATING:
            RV_ASSERT(m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK5_PROXY);
            if (len < 2 || b0 != 5 || b1 != 0) {
                RV_LOG_ERROR_THIS("fail1,len=" << len << ",buf[0]=" << b0 << ",buf[1]=" << b1);
                Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
            } else if (StartNewRequest() != RV_OK) {
                Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
            }
            return;
        case STATE_CONNECTING:
            if (m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK4_PROXY) {
                if (len < 8 || b0 != 0 || b1 != 90) {
                    RV_LOG_ERROR_THIS("fail2,len=" << len << ", buf[0]=" << b0 << ", buf[1]=" << b1);
                    Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
                    return;
                }
            } else if (len < 10 || b0 != 5 || b1 != 0) {
                RV_LOG_ERROR_THIS("fail3,len=" << len << ",buf[0]=" << b0 << ", buf[1]=" << b1);
                Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
                return;
            }
            Succeed();
            return;
        default:
            // The tunnel was handed on or dropped: nobody to tell.
            RV_ASSERT(m_state == STATE_SUCCESS);
            return;
        }
    }

    void OnSend(ITransport* /*transport*/) override {}

    void OnDisconnect(int reason, ITransport* /*transport*/) override
    {
        // The transport is already closed: dropping it is enough.
        m_transport = nullptr;
        Fail(reason != RV_OK ? reason : RV_ERROR_NETWORK_SOCKET_ERROR);
    }

private:
    static DWORD Append(BYTE* message, DWORD length, const void* bytes, size_t size)
    {
        memcpy(message + length, bytes, size);
        return length + static_cast<DWORD>(size);
    }

    void Succeed()
    {
        m_state = STATE_SUCCESS;
        CSmartPointer<UpTrptType> transport = m_transport;
        m_transport = nullptr;
        m_upper.OnConnectIndication(RV_OK, transport.Get(), this);
    }

    void Fail(int reason)
    {
        Close();
        m_upper.OnConnectIndication(reason, nullptr, this);
    }

    UpperType& m_upper;
    CTcpConnector<CSocksProxyConnectorT, UpTrptType, UpSockType> m_connectorTcp;
    CSmartPointer<UpTrptType> m_transport;
    int m_state = STATE_IDLE;
    CSmartPointer<CHttpProxyInfo> m_proxyInfo;
    uint32_t m_dstIp = 0;
    uint16_t m_dstPort = 0;
};
