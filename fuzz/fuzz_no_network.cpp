// Linked into the harnesses that drive whole objects: inputs name hosts and
// addresses, and nothing a harness runs may reach them. Name lookups find
// nothing and connections and datagrams are refused, so every link the
// objects open fails the way an unreachable server makes it fail.
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" int connect(int, const struct sockaddr*, socklen_t)
{
    errno = ENETUNREACH;
    return -1;
}

extern "C" ssize_t sendto(int, const void*, size_t, int, const struct sockaddr*, socklen_t)
{
    errno = ENETUNREACH;
    return -1;
}

extern "C" ssize_t sendmsg(int, const struct msghdr*, int)
{
    errno = ENETUNREACH;
    return -1;
}

extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result)
{
    if (result) {
        *result = nullptr;
    }
    return EAI_NONAME;
}
