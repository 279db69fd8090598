#include "net/connector/proxy_query.h"

std::atomic<IProxyQuery*> IProxyQuery::s_tcp_proxy{nullptr};

void SetTcpProxy(IProxyQuery* hook)
{
    IProxyQuery::s_tcp_proxy.store(hook);
}
