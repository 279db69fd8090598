/*
 * Finds a loopback TCP port by binding port 0, reading back the kernel's choice and closing the
 * socket; nothing holds the port after the return.
 */
#include "tests/net/tcp_test_util.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

unsigned short UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
