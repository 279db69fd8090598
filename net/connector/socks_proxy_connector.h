// Opens a tunnel through a SOCKS4 or SOCKS5 proxy: connects to the proxy with
// its own TCP connector, runs the CONNECT exchange for the destination, and
// hands the proxy connection, now a tunnel, to the upper object together
// with any bytes that came behind the proxy's reply. A destination still
// waiting for its name lookup is asked for by name (SOCKS4a, or SOCKS5
// address type 3), so the proxy resolves it. Offers SOCKS5 proxies no
// authentication only: the record's user name and password never leave the
// process. Runs on the network thread of its TCP connector; no time-out of
// its own.
//
//   socks4-request  = %x04 %x01 port:16 ip:32 "qvt" %x00 [host %x00]  ; host with ip 0.0.0.1
//   socks4-reply    = %x00 status:8 6OCTET                  ; 90 granted
//   socks5-greeting = %x05 %x01 %x00                        ; one method: none
//   socks5-choice   = %x05 method:8                         ; 0 accepted
//   socks5-request  = %x05 %x01 %x00 (%x01 ip:32 / %x03 len:8 host) port:16
//   socks5-reply    = %x05 status:8 %x00 (%x01 4OCTET / %x03 len:8 *OCTET / %x04 16OCTET) 2OCTET
#pragma once

#include <string>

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
        m_dstHost = addr.IsResolved() ? std::string() : addr.GetHostName();
        if (m_dstHost.size() > kMaxHostLength) {
            RV_LOG_ERROR_THIS("host name too long, len=" << m_dstHost.size());
            return -1;
        }
        m_dstIp = addr.IsResolved() ? addr.GetIpAddrIn4Bytes() : 0;
        m_dstPort = htons(addr.GetPort());
        m_reply.clear();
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
        m_reply.clear();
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
        std::string message;
        const BOOL socks4 = m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK4_PROXY;
        if (m_state == STATE_IDLE && socks4) {
            // SOCKS4a: an address of 0.0.0.x with x not 0 says the name follows.
            static const uint32_t kNameFollows = htonl(1);
            message += "\x04\x01";
            AppendRaw(message, m_dstPort);
            AppendRaw(message, m_dstHost.empty() ? m_dstIp : kNameFollows);
            // With its terminating zero.
            message.append("qvt", sizeof("qvt"));
            if (!m_dstHost.empty()) {
                message.append(m_dstHost.c_str(), m_dstHost.size() + 1);
            }
            m_state = STATE_CONNECTING;
        } else if (m_state == STATE_IDLE) {
            message.append("\x05\x01\x00", 3);
            m_state = STATE_NEGOTIATING;
        } else if (m_state == STATE_NEGOTIATING) {
            RV_ASSERT(m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK5_PROXY);
            message.append("\x05\x01\x00", 3);
            if (m_dstHost.empty()) {
                message += '\x01';
                AppendRaw(message, m_dstIp);
            } else {
                message += '\x03';
                message += static_cast<char>(m_dstHost.size());
                message += m_dstHost;
            }
            AppendRaw(message, m_dstPort);
            m_state = STATE_CONNECTING;
        } else {
            RV_LOG_ERROR_THIS("wrong state=" << m_state);
            RV_ASSERT(FALSE);
            return RV_ERROR_UNEXPECTED;
        }
        const DWORD length = static_cast<DWORD>(message.size());
        CDataPackage data(length, message.data(), CDataPackage::DONT_DELETE, length);
        const int rv = m_transport->SendData(data);
        if (rv != RV_OK) {
            RV_LOG_ERROR_THIS("SendData() failed! len=" << length << " rv=" << rv);
        }
        return rv;
    }

    // The proxy's answer, which may come in pieces; what follows a complete
    // reply belongs to the tunnel.
    void OnReceive(CDataPackage& inData, ITransport* /*transport*/) override
    {
        if (m_state != STATE_NEGOTIATING && m_state != STATE_CONNECTING) {
            // The tunnel was handed on or dropped: nobody to tell.
            RV_ASSERT(m_state == STATE_SUCCESS);
            return;
        }
        m_reply += inData.FlattenPackage();
        while (m_transport != nullptr && !m_reply.empty()) {
            const size_t length = ReplyLength();
            if (length == 0) {
                Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
                return;
            }
            if (m_reply.size() < length) {
                return;
            }
            const int state = m_state;
            m_reply.erase(0, length);
            if (state == STATE_CONNECTING) {
                Succeed();
                return;
            }
            if (StartNewRequest() != RV_OK) {
                Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
                return;
            }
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
    static constexpr size_t kMaxHostLength = 255;

    template <class Value>
    static void AppendRaw(std::string& message, Value value)
    {
        message.append(reinterpret_cast<const char*>(&value), sizeof(value));
    }

    // The length of the reply awaited in the current state as far as the
    // bytes so far tell it (its minimum until they tell more), or 0 after
    // logging a refusal.
    size_t ReplyLength() const
    {
        const size_t len = m_reply.size();
        const unsigned int b0 = static_cast<BYTE>(m_reply[0]);
        const bool second = len > 1;
        const unsigned int b1 = second ? static_cast<BYTE>(m_reply[1]) : 0;
        if (m_state == STATE_NEGOTIATING) {
            RV_ASSERT(m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK5_PROXY);
            if (b0 != 5 || (second && b1 != 0)) {
                RV_LOG_ERROR_THIS("fail1,len=" << len << ",buf[0]=" << b0 << ",buf[1]=" << b1);
                return 0;
            }
            return 2;
        }
        if (m_proxyInfo->GetProxyType() == CHttpProxyInfo::SOCK4_PROXY) {
            if (b0 != 0 || (second && b1 != 90)) {
                RV_LOG_ERROR_THIS("fail2,len=" << len << ", buf[0]=" << b0 << ", buf[1]=" << b1);
                return 0;
            }
            return 8;
        }
        if (b0 != 5 || (second && b1 != 0)) {
            RV_LOG_ERROR_THIS("fail3,len=" << len << ",buf[0]=" << b0 << ", buf[1]=" << b1);
            return 0;
        }
        return Socks5ReplyLength();
    }

    // The bound address in the reply sets its length.
    size_t Socks5ReplyLength() const
    {
        static constexpr size_t kFixed = 6;
        if (m_reply.size() < 5) {
            return 10;
        }
        switch (m_reply[3]) {
        case 1:
            return kFixed + 4;
        case 3:
            return kFixed + 1 + static_cast<BYTE>(m_reply[4]);
        case 4:
            return kFixed + 16;
        default:
            RV_LOG_ERROR_THIS("fail3,address type=" << static_cast<unsigned int>(static_cast<BYTE>(m_reply[3])));
            return 0;
        }
    }

    void Succeed()
    {
        m_state = STATE_SUCCESS;
        CSmartPointer<UpTrptType> transport = m_transport;
        m_transport = nullptr;
        std::string behind;
        behind.swap(m_reply);
        m_upper.OnConnectIndication(RV_OK, transport.Get(), this, behind);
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
    // Empty when the destination is resolved.
    std::string m_dstHost;
    // The proxy's reply as far as it came.
    std::string m_reply;
};
