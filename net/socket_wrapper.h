// IPv4 socket wrappers held by value inside their owners (acceptor,
// connector, transport, UDP port); the owner's destruction closes the
// descriptor. Every call is one system call whose result is returned as is:
// 0 or a count, or -1 with errno. Sends never raise SIGPIPE.
#pragma once

#include <sys/socket.h>
#include <sys/uio.h>

#include "net/ipc_sap.h"
#include "net/net_address.h"

class CSocketWrapper : public CIPCSap
{
public:
    // Closes a descriptor still held, then makes a new one; reuse sets
    // SO_REUSEADDR (never on AF_UNIX). On failure the wrapper is closed and
    // errno is the failing call's.
    int Open(int family, int type, int protocol, unsigned char reuse);
    // The reason is not used. Closing a closed wrapper returns 0.
    int Close(int reason);

    int SetOption(int level, int option, const void* value, int length);
    int GetOption(int level, int option, void* value, int* length);
    int GetLocalAddr(CNetAddress& address) const;
    int GetRemoteAddr(CNetAddress& address) const;

    // One send or recv: a partial send is the caller's to finish once the
    // socket is writable again; no retry on EINTR.
    int Send(const char* inBuf, DWORD length, int flags) const;
    int Recv(char* outBuf, DWORD length, int flags) const;

protected:
    CSocketWrapper() = default;
    ~CSocketWrapper() { Close(0); }

    // Open, then bind to local; a failed bind closes the socket again.
    int OpenAndBind(int type, unsigned char reuse, const CNetAddress& local);

private:
    // Close after a failed call without losing that call's errno.
    void CloseKeepingErrno();
};

class CTcpSocket : public CSocketWrapper
{
public:
    CTcpSocket() = default;
    ~CTcpSocket() = default;

    int Open(unsigned char reuse);
    int Open(unsigned char reuse, const CNetAddress& local);
};

class CUdpSocket : public CSocketWrapper
{
public:
    CUdpSocket() = default;
    ~CUdpSocket() = default;

    // Bound to local, never with address reuse.
    int Open(const CNetAddress& local);
    int RecvFrom(char* buf, DWORD length, CNetAddress& from, int flags) const;
    // Up to count datagrams with one recvmmsg: the count read.
    int RecvMany(mmsghdr* messages, unsigned count) const;
    // The count buffers leave as one datagram to `to`.
    int SendVTo(const iovec* inIov, DWORD count, const CNetAddress& to) const;
    // Up to count datagrams with one sendmmsg: the count sent.
    int SendMany(mmsghdr* messages, unsigned count) const;
};
