/*
 * Runs one TCP socket on the reactor of a network thread. Open_t prepares the socket and registers
 * it; readable events fill the thread's shared receive blocks and pass slices of them to the sink.
 * SendData writes a package chain until the socket is full, then refuses more until OnOutput has
 * told the sink to go on. m_bindThread names the thread whose reactor and transfer areas are in
 * use and is null while unregistered. Options may come from other threads, so they and the close
 * share m_socketLock, while binding has its own mutex.
 */
#include "net/transport/tcp_transport.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/thread_wrapper.h"
#include "net/ace_reactor.h"
#include "net/current_thread.h"
#include "net/network_thread_manager.h"

namespace {

const int kDefaultSocketBufferSize = 65535;
// What one readable event takes from the socket: a peer faster than its sink
// must not hold the network thread from its other sockets, timers and messages.
const DWORD kMaxReceivePerEvent = 256 * 1024;

// Drops the first `skip` bytes from the iovec array; returns the index of the
// first element left. `skip` is below the array's total.
DWORD SkipSentBytes(iovec* iov, DWORD skip)
{
    // With elements of 100, 50 and 200 bytes and a skip of 120, the first is passed, leaving 20;
    // the second then starts 20 bytes in with 30 left, and index 1 is returned. The comparison
    // includes equality, so a skip of exactly 100 yields element 1 untouched.
    DWORD index = 0;
    while (skip >= iov[index].iov_len) {
        skip -= static_cast<DWORD>(iov[index].iov_len);
        ++index;
    }
    iov[index].iov_base = static_cast<char*>(iov[index].iov_base) + skip;
    iov[index].iov_len -= skip;
    return index;
}

bool IsWouldBlock(int err)
{
    // ENOBUFS counts as a full socket too: the sender waits for the next writable event instead of
    // losing the connection.
    return err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS;
}

} // namespace

CTcpTransport::CTcpTransport(CThreadWrapper* thread) : m_bindThread(thread)
{
    TakeTransferAreas(thread);
}

CTcpTransport::~CTcpTransport()
{
    Close_t(0);
    // A bind-thread option running on another thread finishes first.
    CLockObjT<CRecursiveMutexWrapper> lock(m_bindMutex);
}

void CTcpTransport::TakeTransferAreas(CThreadWrapper* thread)
{
    RV_ASSERT_RETURN_VOID(thread);
    // The iovec array and the receive blocks belong to the thread, not to the transport, and are
    // used without a lock. They may therefore be used only on that thread and must be fetched
    // again after a move.
    CNetworkThreadManager* threads = CNetworkThreadManager::Instance();
    char* buffer = nullptr;
    if (RV_FAILED(threads->GetTrptBuffer(thread->GetId(), m_iov, buffer)) ||
        RV_FAILED(threads->GetReceiveBlocks(thread->GetId(), m_recvBlocks))) {
        RV_LOG_ERROR_THIS("not a network thread, threadid=" << thread->GetId());
    }
}

bool CTcpTransport::IsBoundToCurrentThread() const
{
    CThreadWrapper* thread = m_bindThread.load();
    // After RemoveHandler the pointer is null, so this also answers false for a closed transport,
    // which OnInput relies on.
    return thread != nullptr && IsEqualCurrentThread(thread->GetId());
}

int CTcpTransport::Open_t()
{
    int size = kDefaultSocketBufferSize;
    // The buffer sizes are a wish and their results are ignored; only a failure to set TCP_NODELAY
    // or to register makes the open fail.
    SetOption(TP_OPT_TRANSPORT_RCV_BUF_LEN, &size);
    SetOption(TP_OPT_TRANSPORT_SND_BUF_LEN, &size);
    const int noDelay = 1;
    if (m_socket.SetOption(IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay)) == -1) {
        RV_LOG_ERROR_THIS("SetOption(TCP_NODELAY) failed! err=" << errno << ",reason=" << strerror(errno)
                                                                << ", handle=" << GetHandle());
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    const int rv = RegisterHandler();
    if (rv == RV_OK && !m_heldInput.empty() && m_bindThread.load() != nullptr) {
        // The socket may stay quiet: no readable event would bring them.
        m_bindThread.load()->GetReactor()->NotifyHandler(this, READ_MASK);
    }
    return rv;
}

int CTcpTransport::RegisterHandler()
{
    CThreadWrapper* thread = m_bindThread.load();
    if (thread == nullptr) {
        return RV_OK;
    }
    const int rv = thread->GetReactor()->RegisterHandler(this, READ_MASK | WRITE_MASK);
    // RV_ERROR_FOUND means the handler is already registered, so a repeated call counts as
    // success.
    if (rv == RV_OK || rv == RV_ERROR_FOUND) {
        return RV_OK;
    }
    RV_LOG_ERROR_THIS("RegisterHandler(READ_MASK|WRITE_MASK) failed! rv=" << rv);
    return rv;
}

void CTcpTransport::RemoveHandler()
{
    // The exchange takes the pointer and clears it in one step, so a second call finds null and
    // the reactor is asked only once.
    CThreadWrapper* thread = m_bindThread.exchange(nullptr);
    if (thread != nullptr) {
        thread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
    }
}

int CTcpTransport::Close_t(int reason)
{
    // A missing handle makes a repeated close harmless, including the one from the destructor.
    if (GetHandle() == OS_INVALID_HANDLE) {
        return RV_OK;
    }
    // The handler goes while the descriptor is still open: once closed, its number can be given to
    // a new socket at once, and a late removal could hit that one.
    RemoveHandler();
    {
        // The lock keeps an option call from another thread from working on the descriptor while
        // it is being closed.
        CLockObjT<CMutexWrapper> lock(m_socketLock);
        m_socket.Close(reason);
    }
    m_closeTimer.Cancel();
    ReleaseThreadLoad();
    return RV_OK;
}

bool CTcpTransport::CanBind() const
{
    // A scheduled close timer means a send has failed and the close is about to be reported; such
    // a transport must stay where that timer runs.
    return GetHandle() != OS_INVALID_HANDLE && !m_closeTimer.IsScheduled();
}

void CTcpTransport::MoveToThread(CThreadWrapper* target)
{
    // The order matters: RemoveHandler needs the old thread and leaves null behind, and the areas
    // must be the target's before m_bindThread names it. The next RegisterHandler then uses the
    // target's reactor.
    RemoveHandler();
    TakeTransferAreas(target);
    m_bindThread = target;
}

int CTcpTransport::OnInput(OS_HANDLE handle)
{
    RV_ASSERT(handle == GetHandle());
    RV_ASSERT_RETURN(m_recvBlocks, -1);
    // Held bytes were received before those still in the socket, so they go to the sink first to
    // keep the stream in order.
    if (!DeliverHeldInput()) {
        return -1;
    }
    // Edge-triggered: read until the socket is empty, or past the budget come
    // back after the events the thread has waiting. A short read means the
    // queue was empty, which saves the read that would only say EAGAIN;
    // unless the peer has shut down, when the end of stream still waits.
    for (DWORD taken = 0;;) {
        // The budget is 262144 bytes: if every read filled 65536, four would reach it and the
        // fifth turn would queue a read notification instead. Without that notification the
        // remaining bytes could lie there, as an edge-triggered reactor does not report them
        // again.
        if (taken >= kMaxReceivePerEvent) {
            m_bindThread.load()->GetReactor()->NotifyHandler(this, READ_MASK);
            return 0;
        }
        DWORD room = 0;
        char* buffer = m_recvBlocks->Room(room);
        RV_ASSERT_RETURN(buffer, -1);
        const int received = m_socket.Recv(buffer, room, 0);
        // Zero is the peer's end of stream and is passed on as -1, like a hard error; an empty
        // socket returns 0 and keeps the registration.
        if (received == 0) {
            return -1;
        }
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
        }
        taken += static_cast<DWORD>(received);
        // A slice of a shared block: the sink and its threads keep it without a copy.
        CDataPackage data;
        // Only the bytes actually received are taken from the block, so the rest of the room
        // serves the next read.
        m_recvBlocks->Take(static_cast<DWORD>(received), data);
        if (m_sink == nullptr) {
            RV_ASSERT_FAILED("m_sink");
        } else {
            m_sink->OnReceive(data, this);
        }
        // The sink may have disconnected or moved the transport; its
        // registration here is gone then, and -1 asks for nothing more.
        if (GetHandle() == OS_INVALID_HANDLE || !IsBoundToCurrentThread()) {
            return -1;
        }
        if (static_cast<DWORD>(received) < room && !m_bPeerShutdown) {
            return 0;
        }
    }
}

bool CTcpTransport::DeliverHeldInput()
{
    if (m_heldInput.empty()) {
        return true;
    }
    // The member is emptied before the sink runs, so a nested or later event cannot deliver the
    // same bytes twice. The package is built over the local string with DONT_DELETE, so that
    // string must last until OnReceive returns.
    std::string held;
    held.swap(m_heldInput);
    const DWORD length = static_cast<DWORD>(held.size());
    CDataPackage data(length, held.data(), CDataPackage::DONT_DELETE, length);
    RV_ASSERT_RETURN(m_sink, true);
    m_sink->OnReceive(data, this);
    return GetHandle() != OS_INVALID_HANDLE && IsBoundToCurrentThread();
}

void CTcpTransport::OnInputHangUp(OS_HANDLE /*handle*/)
{
    // This makes OnInput read on after a short read until it meets the end of stream, which might
    // otherwise bring no further event.
    m_bPeerShutdown = true;
}

int CTcpTransport::OnOutput(OS_HANDLE /*handle*/)
{
    // A writable event matters only after a send was cut short; others, such as the first after
    // registering, are dropped here.
    if (!m_needOnSend || GetHandle() == OS_INVALID_HANDLE) {
        return 0;
    }
    // The flag is cleared before the callback, because the sink usually sends from within OnSend
    // and SendData would refuse it otherwise.
    m_needOnSend = false;
    RV_ASSERT_RETURN(m_sink, 0);
    m_sink->OnSend(this);
    return 0;
}

void CTcpTransport::OnTimer(CTimerWrapper* /*timer*/)
{
    OnClose(GetHandle(), CLOSE_MASK);
}

int CTcpTransport::SendData(CDataPackage& data)
{
    if (GetHandle() == OS_INVALID_HANDLE) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    // The package is refused whole, with its read pointer unmoved, so that it cannot overtake the
    // data still waiting. The caller keeps it and tries again after OnSend.
    if (m_needOnSend) {
        return RV_ERROR_PARTIAL_DATA;
    }
    DWORD sent = 0;
    const int rv = SendChain(data, sent);
    if (rv == RV_OK) {
        return RV_OK;
    }
    // The flag is set for a hard error as well, so further sends are held off while the close is
    // pending.
    m_needOnSend = true;
    if (rv == RV_ERROR_PARTIAL_DATA) {
        // If 4000 bytes of a 10000-byte chain went out, the package now starts at the 6000 left
        // and the caller can offer it again as it is.
        data.AdvancePackageReadPtr(sent);
        return rv;
    }
    // The sink hears of it from the event loop, after this call returned.
    if (!m_closeTimer.IsScheduled()) {
        m_closeTimer.Schedule(this, CTimeValueWrapper::s_zero, 1);
    }
    return RV_ERROR_NETWORK_SOCKET_ERROR;
}

int CTcpTransport::SendChain(const CDataPackage& data, DWORD& sent)
{
    RV_ASSERT_RETURN(m_iov, RV_ERROR_NETWORK_SOCKET_ERROR);
    sent = 0;
    // The chain is described up to kIovCount packages at a time.
    const CDataPackage* segment = &data;
    // segmentSent counts within the current batch, sent over the whole chain; only the latter is
    // reported to the caller.
    DWORD segmentSent = 0;
    while (segment != nullptr) {
        DWORD total = 0;
        const CDataPackage* rest = nullptr;
        // The array is filled afresh on every turn because SkipSentBytes alters it. If 1200 of a
        // batch of 3000 bytes were written, the next turn refills it, skips 1200 and sends 1800;
        // the turn after that finds 3000 of 3000 and moves on to the rest.
        const DWORD count = segment->FillIov(m_iov, CThreadInfo::kIovCount, total, rest);
        if (segmentSent >= total) {
            segment = rest;
            segmentSent = 0;
            continue;
        }
        const DWORD first = SkipSentBytes(m_iov, segmentSent);
        msghdr msg{};
        msg.msg_iov = m_iov + first;
        msg.msg_iovlen = count - first;
        // MSG_NOSIGNAL turns a write to a connection the peer has closed into an EPIPE error
        // instead of a SIGPIPE that would end the process.
        const ssize_t written = ::sendmsg(GetHandle(), &msg, MSG_NOSIGNAL);
        if (written >= 0) {
            segmentSent += static_cast<DWORD>(written);
            sent += static_cast<DWORD>(written);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (IsWouldBlock(errno)) {
            return RV_ERROR_PARTIAL_DATA;
        }
        RV_LOG_WARN_THIS("sendv() failed! err=" << errno << ", reason=" << strerror(errno));
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    return RV_OK;
}

int CTcpTransport::SetIntOption(int level, int option, void* arg)
{
    const int value = *static_cast<int*>(arg);
    return m_socket.SetOption(level, option, &value, sizeof(value)) == -1 ? RV_ERROR_NETWORK_SOCKET_ERROR : RV_OK;
}

void CTcpTransport::SetIntOptionLogged(int level, int option, void* arg, const char* name)
{
    // The failure ends in the log: callers of this variant answer RV_OK whether or not the option
    // took effect.
    if (RV_FAILED(SetIntOption(level, option, arg))) {
        RV_LOG_ERROR_THIS("SetOption(" << name << ") failed! err=" << errno << ", value=" << *static_cast<int*>(arg));
    }
}

int CTcpTransport::GetIntOption(int level, int option, void* arg)
{
    int length = sizeof(int);
    return m_socket.GetOption(level, option, arg, &length) == -1 ? RV_ERROR_NETWORK_SOCKET_ERROR : RV_OK;
}

int CTcpTransport::SetOption(unsigned int code, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    if (code == TP_OPT_BIND_THREAD) {
        // Binding returns before m_socketLock is taken, and the destructor waits on this same
        // mutex.
        CLockObjT<CRecursiveMutexWrapper> lock(m_bindMutex);
        return BindThread(*static_cast<CBindThreadOptParam*>(arg));
    }
    // A thread proxy forwards the option from its user's thread.
    CLockObjT<CMutexWrapper> lock(m_socketLock);
    switch (code) {
    case TP_OPT_TRANSPORT_FD: {
        const OS_HANDLE handle = *static_cast<OS_HANDLE*>(arg);
        // Only giving the handle up is allowed, not setting a new one. Close_t then finds no
        // handle and returns early, so neither the socket nor its registration is touched for the
        // new owner.
        RV_ASSERT_RETURN(handle == OS_INVALID_HANDLE, RV_ERROR_INVALID_ARG);
        // Another transport takes the socket over, registration included.
        m_socket.SetHandle(OS_INVALID_HANDLE);
        return RV_OK;
    }
    case TP_OPT_TRANSPORT_PEER_ADDR:
        m_peerAddr = *static_cast<CNetAddress*>(arg);
        return RV_OK;
    case TP_OPT_TRANSPORT_KEEPALIVE: {
        // The argument is the idle time in seconds: 30 turns keep-alive on with the first probe
        // after 30 quiet seconds, while 0 turns it off and leaves the idle time alone.
        const DWORD idle = *static_cast<DWORD*>(arg);
        int on = idle > 0 ? 1 : 0;
        if (RV_FAILED(SetIntOption(SOL_SOCKET, SO_KEEPALIVE, &on))) {
            return RV_ERROR_NETWORK_SOCKET_ERROR;
        }
        int seconds = static_cast<int>(idle);
        return idle > 0 ? SetIntOption(IPPROTO_TCP, TCP_KEEPIDLE, &seconds) : RV_OK;
    }
    case TP_OPT_TRANSPORT_RCV_BUF_LEN:
        return SetIntOption(SOL_SOCKET, SO_RCVBUF, arg);
    case TP_OPT_TRANSPORT_SND_BUF_LEN:
        return SetIntOption(SOL_SOCKET, SO_SNDBUF, arg);
    case TP_OPT_TRANSPORT_TOS:
        return SetTos2Socket(m_socket, arg);
    case TP_OPT_TRANSPORT_QOS:
        return SetQos2Socket(GetHandle(), *static_cast<int*>(arg));
    case TP_OPT_TRANSPORT_TCP_NODELAY:
        SetIntOptionLogged(IPPROTO_TCP, TCP_NODELAY, arg, "TCP_NODELAY");
        return RV_OK;
    case TP_OPT_FORCE_SEND:
        // Nothing is sent here; clearing the flag lets the next SendData try the socket without
        // waiting for a writable event.
        if (m_needOnSend) {
            m_needOnSend = false;
            RV_LOG_INFO_THIS("force send");
        }
        return RV_OK;
    case TP_OPT_TRANSPORT_RCVLOWAT:
        SetIntOptionLogged(SOL_SOCKET, SO_RCVLOWAT, arg, "SO_RCVLOWAT");
        return RV_OK;
    case TP_OPT_TRANSPORT_RESERVED_1034:
        return RV_OK;
    default:
        RV_LOG_WARN_THIS("unknown command=" << code << " arg=" << arg);
        return RV_ERROR_INVALID_ARG;
    }
}

int CTcpTransport::GetOption(unsigned int code, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    // A thread proxy forwards the option from its user's thread.
    CLockObjT<CMutexWrapper> lock(m_socketLock);
    switch (code) {
    case TP_OPT_TRANSPORT_FIO_NREAD:
        return GetFioNread(m_socket, arg);
    case TP_OPT_TRANSPORT_FD:
        *static_cast<OS_HANDLE*>(arg) = GetHandle();
        return RV_OK;
    case TP_OPT_TRANSPORT_LOCAL_ADDR:
        if (m_socket.GetLocalAddr(*static_cast<CNetAddress*>(arg)) == -1) {
            RV_LOG_WARN_THIS("(TP_OPT_TRANSPORT_LOCAL_ADDR) failed! err=" << errno);
            return RV_ERROR_NETWORK_SOCKET_ERROR;
        }
        return RV_OK;
    case TP_OPT_TRANSPORT_PEER_ADDR:
        // An address set through SetOption, recognised by its nonzero port, takes precedence over
        // the one the socket reports.
        if (m_peerAddr.GetPort() != 0) {
            *static_cast<CNetAddress*>(arg) = m_peerAddr;
            return RV_OK;
        }
        if (m_socket.GetRemoteAddr(*static_cast<CNetAddress*>(arg)) == -1) {
            RV_LOG_WARN_THIS("(TP_OPT_TRANSPORT_PEER_ADDR) failed! err=" << errno);
            return RV_ERROR_NETWORK_SOCKET_ERROR;
        }
        return RV_OK;
    case TP_OPT_TRANSPORT_ALIVE: {
        bool& alive = *static_cast<bool*>(arg);
        if (GetHandle() == OS_INVALID_HANDLE) {
            alive = false;
            return RV_ERROR_NOT_AVAILABLE;
        }
        char byte = 0;
        // The peek leaves the byte in the queue for OnInput, and MSG_DONTWAIT keeps the call from
        // blocking. A byte or an empty queue means alive, zero means the peer has closed; the
        // verdict is in alive, as the return value is RV_OK either way.
        const int peeked = m_socket.Recv(&byte, 1, MSG_PEEK | MSG_DONTWAIT);
        alive = peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        return RV_OK;
    }
    case TP_OPT_TRANSPORT_TYPE:
        *static_cast<DWORD*>(arg) = CT_TCP;
        return RV_OK;
    case TP_OPT_TRANSPORT_RCV_BUF_LEN:
        // Linux reports twice the size that was set, so the 65535 from Open_t normally reads back
        // as 131070.
        return GetIntOption(SOL_SOCKET, SO_RCVBUF, arg);
    case TP_OPT_TRANSPORT_SND_BUF_LEN:
        return GetIntOption(SOL_SOCKET, SO_SNDBUF, arg);
    case TP_OPT_BIND_THREAD: {
        CThreadWrapper* thread = m_bindThread.load();
        *static_cast<OS_THREAD_ID*>(arg) = thread != nullptr ? thread->GetId() : 0;
        return RV_OK;
    }
    case TP_OPT_LB_STRATEGY:
        *static_cast<LBStrategy*>(arg) = LB_CURRENT_THREAD;
        return RV_OK;
    default:
        RV_LOG_WARN_THIS("unknown command=" << code << " arg=" << arg);
        return RV_ERROR_INVALID_ARG;
    }
}
