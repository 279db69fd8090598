// Makes one outgoing TCP connection without blocking: resolves a host name
// through the DNS manager when needed, opens a non-blocking socket inside a
// new transport, connects, and hands the connected transport to the upper
// object once the reactor reports the socket writable. Runs on the thread
// that called Connect; the outcome always comes from that thread's event
// loop, once per attempt, unless Close comes first. No time-out of its own.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/ace_reactor.h"
#include "net/connector/connector.h"
#include "net/connector/peer_resolver.h"
#include "net/dns_manager.h"
#include "net/event_handler.h"
#include "net/observer.h"

template <class UpperType, class UpTrptType, class UpSockType>
class CTcpConnector : public IInternalConnector, public IEventHandler, public IObserver
{
public:
    explicit CTcpConnector(UpperType& upper) : m_upper(upper) {}
    ~CTcpConnector() override { Close(); }
    CTcpConnector(const CTcpConnector&) = delete;
    CTcpConnector& operator=(const CTcpConnector&) = delete;

    int Connect(const CNetAddress& peer, CNetAddress* local) override
    {
        if (local != nullptr) {
            m_addrLocal = *local;
        }
        const CNetAddress* target = &peer;
        if (!peer.IsResolved()) {
            if (&peer != &m_addrPeer) {
                m_addrPeer = peer;
            }
            if (RV_FAILED(Resolve())) {
                return -1;
            }
            if (m_bResolving) {
                return 0;
            }
            target = &m_addrPeer;
        }
        RV_ASSERT_RETURN(NULL == m_transport, -1);

        m_thread = CThreadManager::Instance()->GetCurrentThread();
        RV_ASSERT_RETURN(m_thread, -1);
        m_transport = new UpTrptType(m_thread);
        switch (Connect_i(*target)) {
        case 1:
            return 0;
        case 0:
            // Still reported from the event loop, after this call returned.
            RV_LOG_WARN_THIS("connect return 0.");
            return m_thread->GetReactor()->NotifyHandler(this, CONNECT_MASK) == RV_OK ? 0 : -1;
        default:
            return -1;
        }
    }

    int Close() override
    {
        if (m_transport != nullptr) {
            if (m_thread != nullptr) {
                m_thread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
            }
            // Never handed out: nobody else holds it.
            delete m_transport;
            m_transport = nullptr;
        }
        if (m_bResolving) {
            CDnsManager::Instance()->CancelResolve(this);
            m_bResolving = false;
        }
        return 0;
    }

    OS_HANDLE GetHandle() const override
    {
        return m_transport != nullptr ? m_transport->GetHandle() : OS_INVALID_HANDLE;
    }

    // The connect ended: writable means connected unless the socket holds an error.
    int OnOutput(OS_HANDLE fd) override
    {
        RV_ASSERT_RETURN(m_transport, 0);
        RV_ASSERT(fd == m_transport->GetHandle());
        int error = 0;
        int length = sizeof(error);
        if (m_transport->GetPeer().GetOption(SOL_SOCKET, SO_ERROR, &error, &length) == -1 || error != 0) {
            RV_LOG_ERROR_THIS("connect failed! fd=" << fd << ", err=" << error);
            return Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
        }
        CNetAddress localAddress;
        m_transport->GetOption(TP_OPT_TRANSPORT_LOCAL_ADDR, &localAddress);
        RV_LOG_INFO_THIS("localip=" << localAddress.GetIpDisplayName() << ", port=" << localAddress.GetPort()
                                    << ", inFd=" << fd << ", trpt=" << m_transport);
        // The transport registers the socket itself when it is opened; the
        // connector's registration goes now, so no second event reports it.
        m_thread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
        UpTrptType* transport = m_transport;
        m_transport = nullptr;
        m_upper.OnConnectIndication(RV_OK, transport, this);
        return 0;
    }

    // The reactor saw an error or hang-up: the connect failed.
    int OnClose(OS_HANDLE fd, MASK mask) override
    {
        RV_ASSERT(m_transport);
        RV_ASSERT(m_transport == nullptr || fd == m_transport->GetHandle());
        RV_ASSERT(mask == CONNECT_MASK);
        return Fail(RV_ERROR_NETWORK_SOCKET_ERROR);
    }

    void OnObserve(const char* topic, void* data) override
    {
        RV_ASSERT(!strcmp(topic, "DnsManager"));
        m_bResolving = false;
        const int result = data != nullptr ? *static_cast<int*>(data) : RV_ERROR_FAILURE;
        if (result == RV_OK && Connect(m_addrPeer, &m_addrLocal) != -1) {
            return;
        }
        Fail(RV_ERROR_NETWORK_DNS_FAILURE);
    }

private:
    // Looks the name of m_addrPeer up (see ResolvePeer).
    int Resolve()
    {
        if (RV_FAILED(ResolvePeer(this, m_addrPeer, m_bResolving))) {
            return -1;
        }
        if (!m_bResolving) {
            RV_LOG_INFO_THIS("resolved ip=" << m_addrPeer.GetIpDisplayName());
        }
        return 0;
    }

    // 1 in progress, 0 connected at once, -1 failed.
    int Connect_i(const CNetAddress& peer)
    {
        UpSockType& socket = m_transport->GetPeer();
        RV_ASSERT(socket.GetHandle() == OS_INVALID_HANDLE);
        const int opened = (m_addrLocal == CNetAddress::s_NullNetAddress) ? socket.Open(FALSE)
                                                                           : socket.Open(FALSE, m_addrLocal);
        if (opened == -1) {
            RV_LOG_ERROR_THIS("Open() failed! laddr=" << m_addrLocal.GetIpDisplayName()
                                                      << ",lport=" << m_addrLocal.GetPort() << ", err=" << errno);
            return -1;
        }
        if (socket.Enable(UpSockType::NON_BLOCK) == -1) {
            RV_LOG_ERROR_THIS("CTcpConnector::Connect_i, Enable(NON_BLOCK) failed! err=" << errno);
            return -1;
        }
        if (RV_FAILED(m_thread->GetReactor()->RegisterHandler(this, CONNECT_MASK))) {
            return -1;
        }
        const int ret = ::connect(socket.GetHandle(), reinterpret_cast<const sockaddr*>(peer.GetPtr()),
                                  static_cast<socklen_t>(peer.GetSize()));
        const int err = ret == -1 ? errno : 0;
        RV_LOG_INFO_THIS("host=" << peer.GetHostName() << " ip: " << peer.GetIpDisplayName()
                                 << " port:" << peer.GetPort() << ", fd=" << socket.GetHandle()
                                 << ", transport" << m_transport << ", ret=" << ret);
        if (ret == 0) {
            return 0;
        }
        if (err == EINPROGRESS || err == EAGAIN) {
            return 1;
        }
        RV_LOG_ERROR_THIS("connect failed! ip=" << peer.GetIpDisplayName() << ", port=" << peer.GetPort()
                                                << ",err=" << err << ", reason=" << strerror(err));
        return -1;
    }

    int Fail(int reason)
    {
        Close();
        m_upper.OnConnectIndication(reason, nullptr, this);
        return 0;
    }

    CThreadWrapper* m_thread = nullptr;
    UpperType& m_upper;
    UpTrptType* m_transport = nullptr;
    CNetAddress m_addrPeer;
    CNetAddress m_addrLocal;
    bool m_bResolving = false;
};
