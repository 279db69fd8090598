/*
 * Wraps one socket descriptor and passes the results of the system calls through, with errno
 * giving the reason for a -1. The TCP and UDP classes open through the shared Open and
 * OpenAndBind, which leave no descriptor behind on failure. Addresses read from the system pass
 * through a local structure, so the caller's address changes only on success.
 */
#include "net/socket_wrapper.h"

#include <sys/socket.h>
#include <unistd.h>

#include "base/log_wrapper.h"
#include "net/errno_no.h"

namespace {

// Runs getsockname or getpeername into a local socket address and hands it
// to the address only on success.
template <class Call>
int ReadAddress(Call call, OS_HANDLE handle, CNetAddress& address)
{
    sockaddr_in storage{};
    socklen_t length = static_cast<socklen_t>(address.GetSize());
    const int rv = call(handle, reinterpret_cast<sockaddr*>(&storage), &length);
    if (rv == 0) {
        address.SetSockAddr(storage);
    }
    return rv;
}

}  // namespace

int CSocketWrapper::Open(int family, int type, int protocol, unsigned char reuse)
{
    // Reopening drops the previous socket first; otherwise its descriptor would leak.
    Close(0);
    // Close-on-exec: a spawned child must not keep the library's sockets open.
    m_handle = ::socket(family, type | SOCK_CLOEXEC, protocol);
    int rv = m_handle == OS_INVALID_HANDLE ? -1 : 0;
    if (rv == 0 && family != AF_UNIX && reuse != 0) {
        const int on = 1;
        rv = SetOption(SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    if (rv == -1) {
        CloseKeepingErrno();
        return -1;
    }
    return 0;
}

int CSocketWrapper::Close(int)
{
    if (m_handle == OS_INVALID_HANDLE) {
        return 0;
    }
    const int rv = ::close(m_handle);
    // Cleared even when close fails, so that a later Close cannot hit a number the system has
    // given out again.
    m_handle = OS_INVALID_HANDLE;
    return rv;
}

int CSocketWrapper::SetOption(int level, int option, const void* value, int length)
{
    return ::setsockopt(m_handle, level, option, value, static_cast<socklen_t>(length));
}

int CSocketWrapper::GetOption(int level, int option, void* value, int* length)
{
    // socklen_t is the unsigned twin of int, so the caller's int serves.
    return ::getsockopt(m_handle, level, option, value, reinterpret_cast<socklen_t*>(length));
}

// After a bind to port 0 this tells which port the system picked.
int CSocketWrapper::GetLocalAddr(CNetAddress& address) const
{
    return ReadAddress(::getsockname, m_handle, address);
}

int CSocketWrapper::GetRemoteAddr(CNetAddress& address) const
{
    return ReadAddress(::getpeername, m_handle, address);
}

int CSocketWrapper::Send(const char* inBuf, DWORD length, int flags) const
{
    RV_ASSERT(inBuf);
    // With MSG_NOSIGNAL a stream whose peer has gone yields -1 with EPIPE instead of a SIGPIPE,
    // which by default ends the process.
    return static_cast<int>(::send(m_handle, inBuf, length, flags | MSG_NOSIGNAL));
}

int CSocketWrapper::Recv(char* outBuf, DWORD length, int flags) const
{
    RV_ASSERT(outBuf);
    return static_cast<int>(::recv(m_handle, outBuf, length, flags));
}

// The reuse option is set inside Open, ahead of the bind, because bind is the call that consults
// it.
int CSocketWrapper::OpenAndBind(int type, unsigned char reuse, const CNetAddress& local)
{
    if (Open(AF_INET, type, 0, reuse) == -1) {
        return -1;
    }
    if (::bind(m_handle, reinterpret_cast<const sockaddr*>(local.GetPtr()),
               static_cast<socklen_t>(local.GetSize())) == -1) {
        CloseKeepingErrno();
        return -1;
    }
    return 0;
}

void CSocketWrapper::CloseKeepingErrno()
{
    // Declared before the Close so that it is destroyed after it: the caller still reads the errno
    // of the call that failed.
    CErrnoNo keep;
    Close(0);
}

int CTcpSocket::Open(unsigned char reuse)
{
    return CSocketWrapper::Open(AF_INET, SOCK_STREAM, 0, reuse);
}

int CTcpSocket::Open(unsigned char reuse, const CNetAddress& local)
{
    return OpenAndBind(SOCK_STREAM, reuse, local);
}

int CUdpSocket::Open(const CNetAddress& local)
{
    return OpenAndBind(SOCK_DGRAM, 0, local);
}

int CUdpSocket::RecvFrom(char* buf, DWORD length, CNetAddress& from, int flags) const
{
    sockaddr_in storage{};
    socklen_t size = static_cast<socklen_t>(from.GetSize());
    const int rv = static_cast<int>(
        ::recvfrom(m_handle, buf, length, flags, reinterpret_cast<sockaddr*>(&storage), &size));
    // 0 is an empty datagram, which has a sender too, not an end of stream.
    if (rv >= 0) {
        from.SetSockAddr(storage);
    }
    return rv;
}

int CUdpSocket::RecvMany(mmsghdr* messages, unsigned count) const
{
    // Returns the number of messages, not bytes; the length of each is in its msg_len. No timeout
    // is given, so a blocking socket waits.
    return ::recvmmsg(m_handle, messages, count, 0, nullptr);
}

int CUdpSocket::SendMany(mmsghdr* messages, unsigned count) const
{
    // The result can be below count; the messages from that index on were not sent.
    return ::sendmmsg(m_handle, messages, count, MSG_NOSIGNAL);
}

int CUdpSocket::SendVTo(const iovec* inIov, DWORD count, const CNetAddress& to) const
{
    RV_ASSERT(inIov);
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(to.GetPtr());
    message.msg_namelen = static_cast<socklen_t>(to.GetSize());
    message.msg_iov = const_cast<iovec*>(inIov);
    // All pieces leave as one datagram: 12 and 100 bytes go out as 112.
    message.msg_iovlen = count;
    return static_cast<int>(::sendmsg(m_handle, &message, MSG_NOSIGNAL));
}
