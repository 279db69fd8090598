/*
 * Opens a listening socket, watches it through the reactor of the current network thread and turns
 * a readiness event into at most one transport for the sink. Once StartListen has passed its first
 * check, a failing step goes through FailListen, which undoes the partial setup by way of
 * StopListen. When descriptors or memory run short, the listener leaves the reactor and a one-shot
 * timer puts it back.
 */
#include "net/acceptor/tcp_acceptor.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/ace_reactor.h"
#include "net/transport/tcp_transport.h"

CTcpAcceptor::~CTcpAcceptor()
{
    StopListen(0);
}

int CTcpAcceptor::StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local)
{
    // An open socket is the mark of a running listener, so a second start is refused before it can
    // replace the sink.
    RV_ASSERT_RETURN(m_socket.GetHandle() == OS_INVALID_HANDLE, RV_ERROR_ALREADY_INITIALIZED);
    m_sink = sink;
    if (m_socket.Open(TRUE) == -1) {
        RV_LOG_ERROR_THIS("CTcpAcceptor::StartListen, Open() failed!, ip=" << local.GetIpDisplayName()
                                                                          << ", port=" << local.GetPort()
                                                                          << ", err=" << errno);
        return FailListen(RV_ERROR_NETWORK_SOCKET_ERROR);
    }
    if (::bind(m_socket.GetHandle(), reinterpret_cast<const sockaddr*>(local.GetPtr()),
               static_cast<socklen_t>(local.GetSize())) == -1) {
        RV_LOG_ERROR_THIS("bind() failed!, ip=" << local.GetIpDisplayName() << ", port=" << local.GetPort()
                                               << ", err=" << errno << ", reason=" << strerror(errno));
        return FailListen(RV_ERROR_NETWORK_SOCKET_ERROR);
    }
    if (::listen(m_socket.GetHandle(), kBacklog) == -1) {
        RV_LOG_ERROR_THIS("listen() failed! err=" << errno);
        return FailListen(RV_ERROR_NETWORK_SOCKET_ERROR);
    }
    // Non-blocking: a client that resets between readiness and accept must
    // not hang the network thread in accept.
    if (m_socket.Enable(CTcpSocket::NON_BLOCK) == -1) {
        RV_LOG_ERROR_THIS("Enable(NON_BLOCK) failed! err=" << errno);
        return FailListen(RV_ERROR_NETWORK_SOCKET_ERROR);
    }
    const int deferSeconds = kDeferAcceptSeconds;
    // The kernel holds back a connection until its first data arrives, so a silent client does not
    // wake the listener. The result is not checked: without the option, accepting still works.
    m_socket.SetOption(IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof(deferSeconds));

    // The calling thread becomes the listener's thread, and its reactor delivers the events. Until
    // this is set, StopListen skips the reactor and just closes the socket.
    m_networkThread = CThreadManager::Instance()->GetCurrentThread();
    RV_ASSERT_RETURN(m_networkThread, FailListen(RV_ERROR_NULL_POINTER));
    RV_ASSERT(m_networkThread->GetType() == CThreadManager::TT_NETWORK);
    const int rv = m_networkThread->GetReactor()->RegisterHandler(this, ACCEPT_MASK);
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("RegisterHandler failed! rv=" << rv);
        // Cleared before FailListen so that StopListen does not ask the reactor to remove a
        // registration it refused.
        m_networkThread = nullptr;
        return FailListen(rv);
    }
    RV_LOG_INFO_THIS("ip=" << local.GetIpDisplayName() << ",port=" << local.GetPort() << ",sink=" << m_sink
                           << ", fd=" << m_socket.GetHandle());
    return RV_OK;
}

int CTcpAcceptor::FailListen(int rv)
{
    // StopListen returns RV_OK, so the original error is kept and handed back to the caller.
    StopListen(rv);
    return rv;
}

int CTcpAcceptor::StopListen(int reason)
{
    // Cancelled first, so that a pause still running cannot put a stopped listener back into the
    // reactor.
    m_pauseTimer.Cancel();
    m_outOfDescriptors = false;
    if (m_socket.GetHandle() != OS_INVALID_HANDLE) {
        if (m_networkThread != nullptr) {
            // Must come before Close, because the reactor looks the handler up by its descriptor.
            // The mask leaves out CALL_ONCLOSE_MASK, so OnClose is not called. During a pause the
            // handler is already gone and the ignored result is a failed lookup.
            m_networkThread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
            m_networkThread = nullptr;
        }
        m_socket.Close(reason);
    }
    m_sink = nullptr;
    return RV_OK;
}

// Each path returns 0. Another value, except -2, would make the reactor remove the listener and
// call OnClose, so one bad connection would end listening.
int CTcpAcceptor::OnInput(OS_HANDLE fd)
{
    RV_ASSERT(fd == GetHandle());
    CNetAddress peer;
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    const int accepted =
        ::accept4(m_socket.GetHandle(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (accepted == -1) {
        // Saved at once, since later calls such as logging may change errno.
        const int err = errno;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // The connection stays queued; the level-triggered listener
            // would fire again at once.
            PauseForDescriptors(err);
        } else if (err != EAGAIN && err != EWOULDBLOCK) {
            // EAGAIN: the client went away between readiness and accept.
            RV_LOG_ERROR_THIS("accept() failed! err=" << err);
        }
        return 0;
    }
    // The first successful accept ends the shortage, so a later one is logged again.
    if (m_outOfDescriptors) {
        m_outOfDescriptors = false;
        RV_LOG_INFO_THIS("accepting again, fd=" << accepted);
    }
    peer.SetSockAddr(address);

    CSmartPointer<CTcpTransport> transport(new CTcpTransport(m_networkThread));
    transport->GetPeer().SetHandle(accepted);
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is set
    // here. On failure the return drops the reference held by the smart pointer.
    if (transport->GetPeer().Enable(CTcpSocket::NON_BLOCK) == -1) {
        RV_LOG_ERROR_THIS("Enable(NON_BLOCK) failed! err=" << errno);
        return 0;
    }
    RV_LOG_INFO_THIS("ip=" << peer.GetIpDisplayName() << ",port=" << peer.GetPort() << ", fd=" << accepted
                           << ", trpt=" << transport.Get());
    // A transport that no sink takes ends with the last reference.
    RV_ASSERT_RETURN(m_sink, 0);
    m_sink->OnConnectIndication(RV_OK, transport.Get(), this);
    return 0;
}

void CTcpAcceptor::PauseForDescriptors(int err)
{
    // The flag outlives the pause: if accept fails again after 100 ms, the listener pauses again
    // without a second log line.
    if (!m_outOfDescriptors) {
        m_outOfDescriptors = true;
        RV_LOG_ERROR_THIS("accept() failed! err=" << err << ", out of descriptors: listener paused, fd="
                                                  << m_socket.GetHandle());
    }
    m_networkThread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
    // 100 ms times 1000 gives 100000 microseconds; the final 1 asks for a single firing.
    m_pauseTimer.Schedule(this, CTimeValueWrapper(0L, kOutOfDescriptorsPauseMs * 1000), 1);
}

void CTcpAcceptor::OnTimer(CTimerWrapper* /*timer*/)
{
    if (m_networkThread == nullptr || m_socket.GetHandle() == OS_INVALID_HANDLE) {
        return;
    }
    const int rv = m_networkThread->GetReactor()->RegisterHandler(this, ACCEPT_MASK);
    // RV_ERROR_FOUND means that the descriptor already had an entry, so the listener is being
    // watched and nothing is wrong.
    if (rv != RV_OK && rv != RV_ERROR_FOUND) {
        RV_LOG_ERROR_THIS("RegisterHandler failed! rv=" << rv);
    }
}

int CTcpAcceptor::OnClose(OS_HANDLE fd, MASK mask)
{
    RV_LOG_ERROR_THIS("unexpected! fd=" << fd << ", mask=" << mask);
    return 0;
}
