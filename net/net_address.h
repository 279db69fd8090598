// An IPv4 endpoint in the form the socket calls take, plus the host name it
// was set from while that name's address is still unknown. The address is
// resolved exactly when no host name is kept. Names are looked up through
// the DNS cache without ever blocking. A copyable value with no lock: one
// thread uses an instance at a time.
#pragma once

#include <netinet/in.h>

#include <string>

#include "base/types.h"

class CNetAddress
{
public:
    CNetAddress();
    // The result of Set is not kept: ask IsResolved().
    CNetAddress(const char* host, unsigned short port);

    // 0 when resolved now; else TryResolve's code (10010 while looking up).
    int Set(const char* host, unsigned short port);
    // "host:port", or a URL: scheme, user info and path are dropped.
    // 10008 for null text, 10009 for a host of 256 characters or more.
    int Set(const char* inIpAddrAndPort);
    // Dotted IPv4 (null or empty: 0.0.0.0); other text is refused (10001).
    int SetIpAddrByString(const char* text);
    int SetIpAddrBy4Bytes(unsigned int value, unsigned char isNetworkOrder);
    // Asks the DNS cache for the kept name: 0 once it is known (the first
    // address is taken), 10010 while a lookup runs, 10001 when none starts.
    int TryResolve();
    // Stores an address read back from the system (getsockname, recvfrom).
    void SetSockAddr(const sockaddr_in& address);

    static BOOL IpAddrStringTo4Bytes(const char* text, unsigned int& out);
    static std::string IpAddr4BytesToString(unsigned int networkOrderValue);

    // The dotted address, or the host name while it is unresolved.
    std::string GetIpDisplayName() const;
    std::string GetHostName() const { return m_strHost; }
    // Display name, then ":port" unless the port is defaultPort.
    std::string GetWholeAddress(unsigned char useHostName, unsigned short defaultPort) const;
    unsigned short GetPort() const { return ntohs(m_SockAddr.sin_port); }
    // Network byte order.
    unsigned int GetIpAddrIn4Bytes() const { return m_SockAddr.sin_addr.s_addr; }
    const sockaddr_in* GetPtr() const;
    int GetSize() const { return sizeof(m_SockAddr); }
    BOOL IsResolved() const { return m_strHost.empty() ? TRUE : FALSE; }
    BOOL IsStandPort() const;

    // Family, port and address; host names are not compared.
    bool operator==(const CNetAddress& other) const;

    // 0.0.0.0 port 0: "no local address".
    static const CNetAddress s_NullNetAddress;

private:
    sockaddr_in m_SockAddr;
    std::string m_strHost;
};
