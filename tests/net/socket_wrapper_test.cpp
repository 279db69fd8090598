/*
 * Exercises the socket wrappers against real kernel sockets on loopback, and checks descriptors,
 * options and errno with system calls beside what the wrappers report. Tests that need both ends
 * in one process build a TcpPair; those that need a foreign process run a python3 peer, which
 * prints its ports first so that the test can reach them or collide with them. Failure checks read
 * errno soon after the failing call, before another call can change it.
 */
#include "net/socket_wrapper.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/net/net_test_util.h"
#include "tests/net/python_peer.h"
#include "tests/support/log_capture.h"

namespace {

// The total includes ".", ".." and the descriptor opendir itself uses, so only the difference
// between two counts means anything.
size_t OpenDescriptorCount()
{
    size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir) != nullptr) {
        ++count;
    }
    ::closedir(dir);
    return count;
}

int ReuseAddrOf(OS_HANDLE handle)
{
    // Stays -1 if the query fails, so a check for 0 cannot pass by accident.
    int value = -1;
    socklen_t length = sizeof(value);
    ::getsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &value, &length);
    return value;
}

bool IsNonBlocking(OS_HANDLE handle)
{
    return (::fcntl(handle, F_GETFL) & O_NONBLOCK) != 0;
}

// The listener of a connected TCP pair; the accepted end is handed out.
class TcpPair
{
public:
    TcpPair()
    {
        EXPECT_EQ(0, m_listener.Open(1, Loopback(0)));
        EXPECT_EQ(0, ::listen(m_listener.GetHandle(), 1));
        CNetAddress bound;
        EXPECT_EQ(0, m_listener.GetLocalAddr(bound));
        EXPECT_EQ(0, client.Open(0));
        EXPECT_EQ(0, ::connect(client.GetHandle(), reinterpret_cast<const sockaddr*>(bound.GetPtr()),
                               static_cast<socklen_t>(bound.GetSize())));
        // The kernel finishes the handshake into the backlog, so the blocking connect returns
        // before accept runs and one thread can do both.
        server.SetHandle(::accept(m_listener.GetHandle(), nullptr, nullptr));
    }

    CTcpSocket client;
    CTcpSocket server;

private:
    CTcpSocket m_listener;
};

}  // namespace

TEST(SocketWrapperTest, CloseIsIdempotentAndReopenClosesTheOldDescriptor)
{
    CTcpSocket socket;
    EXPECT_EQ(OS_INVALID_HANDLE, socket.GetHandle());
    EXPECT_EQ(0, socket.Close(0));

    const size_t before = OpenDescriptorCount();
    ASSERT_EQ(0, socket.Open(0));
    // Opening again without a Close must give up the first descriptor: the count then rises by
    // one, not two.
    ASSERT_EQ(0, socket.Open(0));
    EXPECT_EQ(before + 1, OpenDescriptorCount());

    EXPECT_EQ(0, socket.Close(0));
    EXPECT_EQ(OS_INVALID_HANDLE, socket.GetHandle());
    EXPECT_EQ(0, socket.Close(0));
    EXPECT_EQ(before, OpenDescriptorCount());
}

TEST(SocketWrapperTest, AddressReuseOnlyWhereAsked)
{
    CTcpSocket tcpReuse;
    ASSERT_EQ(0, tcpReuse.Open(1));
    EXPECT_NE(0, ReuseAddrOf(tcpReuse.GetHandle()));

    CTcpSocket tcpPlain;
    ASSERT_EQ(0, tcpPlain.Open(0));
    EXPECT_EQ(0, ReuseAddrOf(tcpPlain.GetHandle()));

    CTcpSocket unixSocket;
    // The qualified call reaches the base Open that takes an address family; the same reuse flag
    // of 1 must leave a Unix socket's option at 0.
    ASSERT_EQ(0, unixSocket.CSocketWrapper::Open(AF_UNIX, SOCK_STREAM, 0, 1));
    EXPECT_EQ(0, ReuseAddrOf(unixSocket.GetHandle()));

    CUdpSocket udp;
    ASSERT_EQ(0, udp.Open(Loopback(0)));
    EXPECT_EQ(0, ReuseAddrOf(udp.GetHandle()));
}

TEST(SocketWrapperTest, SocketsAreNotInheritedBySpawnedPrograms)
{
    CTcpSocket tcp;
    ASSERT_EQ(0, tcp.Open(1));
    CUdpSocket udp;
    ASSERT_EQ(0, udp.Open(Loopback(0)));
    for (OS_HANDLE handle : {tcp.GetHandle(), udp.GetHandle()}) {
        EXPECT_NE(0, fcntl(handle, F_GETFD) & FD_CLOEXEC) << handle;
    }
}

TEST(SocketWrapperTest, BindToAPortPythonHoldsKeepsEaddrinuse)
{
    PythonPeer peer(
        "import signal, socket\n"
        "u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); u.bind(('127.0.0.1', 0))\n"
        "t = socket.socket(); t.bind(('127.0.0.1', 0)); t.listen(1)\n"
        "print(u.getsockname()[1], t.getsockname()[1])\n"
        "signal.pause()\n");
    int udpPort = 0;
    int tcpPort = 0;
    // Both ports come from one line; 2 means both were parsed.
    ASSERT_EQ(2, std::sscanf(peer.ReadLine().c_str(), "%d %d", &udpPort, &tcpPort));

    CUdpSocket udp;
    // Cleared so that EADDRINUSE can only come from this Open, which must also keep that errno
    // while it gives up the handle.
    errno = 0;
    EXPECT_EQ(-1, udp.Open(Loopback(static_cast<unsigned short>(udpPort))));
    EXPECT_EQ(EADDRINUSE, errno);
    EXPECT_EQ(OS_INVALID_HANDLE, udp.GetHandle());

    CTcpSocket tcp;
    errno = 0;
    // Even with address reuse asked for, Linux refuses a port that another socket is listening on.
    EXPECT_EQ(-1, tcp.Open(1, Loopback(static_cast<unsigned short>(tcpPort))));
    EXPECT_EQ(EADDRINUSE, errno);
    EXPECT_EQ(OS_INVALID_HANDLE, tcp.GetHandle());
}

TEST(SocketWrapperTest, NonBlockingModeAndUnknownModes)
{
    CTcpSocket socket;
    ASSERT_EQ(0, socket.Open(0));
    EXPECT_EQ(0, socket.Enable(CIPCSap::NON_BLOCK));
    EXPECT_TRUE(IsNonBlocking(socket.GetHandle()));

    LogCapture capture;
    // Tried while non-blocking is on, and Enable(1) below while it is off, so a wrong change of
    // the flag would show in either direction.
    EXPECT_EQ(-1, socket.Disable(1));
    EXPECT_EQ(1u, capture.Count("inValue=1"));
    EXPECT_TRUE(IsNonBlocking(socket.GetHandle()));

    EXPECT_EQ(0, socket.Disable(CIPCSap::NON_BLOCK));
    EXPECT_FALSE(IsNonBlocking(socket.GetHandle()));
    EXPECT_EQ(-1, socket.Enable(1));
    EXPECT_FALSE(IsNonBlocking(socket.GetHandle()));
}

TEST(SocketWrapperTest, SetHandleOverALiveDescriptorLogsAndKeepsItOpen)
{
    int fds[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    CTcpSocket socket;
    socket.SetHandle(fds[0]);

    LogCapture capture;
    socket.SetHandle(fds[1]);
    EXPECT_EQ(1u, capture.Count("Assert failed: m_handle == OS_INVALID_HANDLE || inNew == OS_INVALID_HANDLE"));
    EXPECT_EQ(fds[1], socket.GetHandle());
    // F_GETFD fails on a closed descriptor, so this shows that the replaced one is still open; the
    // test then has to close it itself.
    EXPECT_NE(-1, ::fcntl(fds[0], F_GETFD));
    ::close(fds[0]);
}

TEST(SocketWrapperTest, SendReportsWouldBlockAndNeverRaisesSigpipe)
{
    TcpPair pair;
    ASSERT_EQ(0, pair.client.Enable(CIPCSap::NON_BLOCK));

    char block[65536] = {};
    int sent = 0;
    // Partial sends count as progress; the loop ends once the kernel takes no more, as the server
    // reads nothing yet.
    while ((sent = pair.client.Send(block, sizeof(block), 0)) > 0) {
    }
    EXPECT_EQ(-1, sent);
    EXPECT_EQ(EAGAIN, errno);

    char received[16];
    ASSERT_EQ(static_cast<int>(sizeof(received)), pair.server.Recv(received, sizeof(received), 0));

    // A peer that has gone: EPIPE instead of a signal that ends the process.
    ASSERT_EQ(0, pair.server.Close(0));
    int rv = 0;
    // A full buffer may still report EAGAIN before the close is noticed; setting rv back to 0 then
    // keeps the loop going, while another error leaves -1 and ends it.
    for (int attempt = 0; attempt < 100 && rv != -1; ++attempt) {
        rv = pair.client.Send(block, 1, 0);
        if (rv == -1 && errno == EAGAIN) {
            rv = 0;
        }
    }
    ASSERT_EQ(-1, rv);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << std::strerror(errno);
}

TEST(SocketWrapperTest, LocalAndRemoteAddressesOfAConnection)
{
    TcpPair pair;
    CNetAddress clientLocal;
    CNetAddress serverRemote;
    CNetAddress clientRemote;
    CNetAddress serverLocal;
    ASSERT_EQ(0, pair.client.GetLocalAddr(clientLocal));
    ASSERT_EQ(0, pair.server.GetRemoteAddr(serverRemote));
    ASSERT_EQ(0, pair.client.GetRemoteAddr(clientRemote));
    ASSERT_EQ(0, pair.server.GetLocalAddr(serverLocal));
    EXPECT_TRUE(clientLocal == serverRemote);
    EXPECT_TRUE(clientRemote == serverLocal);
    EXPECT_EQ("127.0.0.1", clientLocal.GetIpDisplayName());
    EXPECT_NE(0, clientLocal.GetPort());

    CTcpSocket unconnected;
    ASSERT_EQ(0, unconnected.Open(0));
    // Preset to a recognisable value, which the failed call must leave as it was.
    CNetAddress untouched("10.0.0.1", 80);
    EXPECT_EQ(-1, unconnected.GetRemoteAddr(untouched));
    EXPECT_EQ(ENOTCONN, errno);
    EXPECT_EQ("10.0.0.1:80", untouched.GetWholeAddress(0, 0));
}

TEST(SocketWrapperTest, ScatterSendIsOneDatagramAtPython)
{
    PythonPeer peer(
        "import socket\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0))\n"
        "print(s.getsockname()[1])\n"
        "data, sender = s.recvfrom(65536)\n"
        "print(len(data), data.decode())\n"
        "s.sendto(b'pong:' + data, sender)\n");
    const int port = std::atoi(peer.ReadLine().c_str());
    ASSERT_GT(port, 0);

    CUdpSocket socket;
    ASSERT_EQ(0, socket.Open(Loopback(0)));
    const std::string parts[] = {"head|", "body|", "tail"};
    iovec iov[3];
    for (int i = 0; i < 3; ++i) {
        iov[i].iov_base = const_cast<char*>(parts[i].data());
        iov[i].iov_len = parts[i].size();
    }
    const CNetAddress server = Loopback(static_cast<unsigned short>(port));
    // 5 + 5 + 4 bytes. Three separate datagrams would make the peer's single recvfrom print "5
    // head|" instead.
    ASSERT_EQ(14, socket.SendVTo(iov, 3, server));
    EXPECT_EQ("14 head|body|tail", peer.ReadLine());

    char reply[64] = {};
    CNetAddress from;
    // The 5 bytes of "pong:" plus the 14 echoed.
    ASSERT_EQ(19, socket.RecvFrom(reply, sizeof(reply), from, 0));
    EXPECT_EQ("pong:head|body|tail", std::string(reply, 19));
    EXPECT_TRUE(from == server);
}
