/*
 * Holds the process-wide redirect hook in an atomic pointer and turns its answer into a
 * destination for a TCP connection.
 */
#include "net/connector/proxy_query.h"

#include "net/net_address.h"

std::atomic<IProxyQuery*> IProxyQuery::s_tcp_proxy{nullptr};

void SetTcpProxy(IProxyQuery* hook)
{
    IProxyQuery::s_tcp_proxy.store(hook);
}

bool QueryTcpDestination(const CNetAddress& peer, std::string& host, unsigned short& port)
{
    IProxyQuery* hook = IProxyQuery::s_tcp_proxy.load();
    if (hook == nullptr) {
        return false;
    }
    char buffer[IProxyQuery::kHostBufferSize] = {};
    unsigned short answer = 0;
    if (!hook->QueryAddress(peer.GetIpDisplayName().c_str(), peer.GetPort(), buffer, answer) || answer == 0) {
        return false;
    }
    // Ends the text even if the hook filled all 256 characters, so at most 255 are copied.
    buffer[sizeof(buffer) - 1] = '\0';
    host = buffer;
    port = answer;
    return true;
}
