#include "net/net_address.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "net/dns_manager.h"

const CNetAddress CNetAddress::s_NullNetAddress;

namespace {

// Family, port and IPv4 value: the part of a socket address that names it.
constexpr size_t kComparedBytes = offsetof(sockaddr_in, sin_zero);

constexpr size_t kMaxHostLength = 255;

// The part of a URL or "host:port" text that names the endpoint:
// authority = [userinfo "@"] host [":" port], ended by a path, query or
// fragment.
std::string AuthorityOf(const char* text)
{
    const char* scheme = std::strstr(text, "://");
    const char* start = scheme != nullptr ? scheme + 3 : text;
    std::string authority(start, std::strcspn(start, "/?#"));
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    return authority;
}

}  // namespace

CNetAddress::CNetAddress()
{
    Set(nullptr, 0);
}

CNetAddress::CNetAddress(const char* host, unsigned short port)
{
    Set(host, port);
}

int CNetAddress::Set(const char* host, unsigned short port)
{
    std::memset(&m_SockAddr, 0, sizeof(m_SockAddr));
    m_SockAddr.sin_family = AF_INET;
    m_SockAddr.sin_port = htons(port);
    if (SetIpAddrByString(host) == RV_OK) {
        return RV_OK;
    }
    // host is not null here: SetIpAddrByString accepts null and empty text as 0.0.0.0.
    m_strHost = host;
    return TryResolve();
}

int CNetAddress::Set(const char* inIpAddrAndPort)
{
    RV_ASSERT_RETURN(inIpAddrAndPort, RV_ERROR_INVALID_ARG);

    std::string host = AuthorityOf(inIpAddrAndPort);
    unsigned short port = 0;
    const size_t colon = host.find(':');
    if (colon != std::string::npos) {
        port = static_cast<unsigned short>(std::atoi(host.c_str() + colon + 1));
        host.erase(colon);
    } else if (std::strstr(inIpAddrAndPort, "http://") != nullptr) {
        port = 80;
    } else if (std::strstr(inIpAddrAndPort, "https://") != nullptr) {
        port = 443;
    } else {
        RV_LOG_WARN_THIS("unknow IpAddrAndPort=" << host);
    }

    // Checked before Set, so a name that is too long leaves the previous address in place.
    RV_ASSERT_RETURN(host.size() <= kMaxHostLength, RV_ERROR_NOT_AVAILABLE);
    return Set(host.c_str(), port);
}

int CNetAddress::SetIpAddrByString(const char* text)
{
    unsigned int value = 0;
    if (!IpAddrStringTo4Bytes(text, value)) {
        return RV_ERROR_FAILURE;
    }
    return SetIpAddrBy4Bytes(value, TRUE);
}

int CNetAddress::SetIpAddrBy4Bytes(unsigned int value, unsigned char isNetworkOrder)
{
    m_strHost.clear();
    m_SockAddr.sin_addr.s_addr = isNetworkOrder != 0 ? value : htonl(value);
    return RV_OK;
}

int CNetAddress::TryResolve()
{
    RV_ASSERT_RETURN(!IsResolved(), RV_OK);

    CSmartPointer<CDnsRecord> record;
    // No observer is passed, so nobody is told when a queued lookup ends. On 10010 the name is
    // kept, and a later call can take the answer from the cache.
    const int rv = CDnsManager::Instance()->AsyncResolve(record.ParaOut(), m_strHost, nullptr, FALSE, nullptr);
    if (rv != RV_OK) {
        return rv;
    }
    RV_ASSERT(!IsResolved());
    return SetIpAddrBy4Bytes(*record->begin(), TRUE);
}

void CNetAddress::SetSockAddr(const sockaddr_in& address)
{
    m_strHost.clear();
    m_SockAddr = address;
}

BOOL CNetAddress::IpAddrStringTo4Bytes(const char* text, unsigned int& out)
{
    out = 0;
    if (text == nullptr || *text == '\0') {
        return TRUE;
    }
    // inet_pton wants all four decimal parts, so "10.1" fails here and Set treats it as a host
    // name.
    return ::inet_pton(AF_INET, text, &out) > 0 ? TRUE : FALSE;
}

std::string CNetAddress::IpAddr4BytesToString(unsigned int networkOrderValue)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &networkOrderValue, text, sizeof(text));
    return text;
}

std::string CNetAddress::GetIpDisplayName() const
{
    return IsResolved() ? IpAddr4BytesToString(GetIpAddrIn4Bytes()) : m_strHost;
}

std::string CNetAddress::GetWholeAddress(unsigned char, unsigned short defaultPort) const
{
    std::string whole = GetIpDisplayName();
    const unsigned short port = GetPort();
    if (port != defaultPort) {
        char text[16];
        std::snprintf(text, sizeof(text), ":%u", port);
        whole += text;
    }
    return whole;
}

const sockaddr_in* CNetAddress::GetPtr() const
{
    RV_ASSERT(IsResolved());
    return &m_SockAddr;
}

BOOL CNetAddress::IsStandPort() const
{
    const unsigned short port = GetPort();
    return port == 80 || port == 443 || port == 8080 ? TRUE : FALSE;
}

bool CNetAddress::operator==(const CNetAddress& other) const
{
    RV_ASSERT(IsResolved());
    // Leaves out the sin_zero padding, which SetSockAddr copies from its caller and which may
    // differ between equal endpoints.
    return std::memcmp(&m_SockAddr, &other.m_SockAddr, kComparedBytes) == 0;
}
