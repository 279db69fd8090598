// A tunnel to a destination through an HTTP proxy (CONNECT), as the proxy
// connector needs it. The HTTP client that speaks to the proxy lives in the
// layer above, which installs the maker at start-up (SetHttpTunnelMaker);
// without one, HTTP proxy records are refused.
#pragma once

#include <string>

#include "net/connector/http_proxy_info.h"
#include "net/net_address.h"
#include "net/transport/transport.h"

class IHttpTunnelSink
{
public:
    // 0 with the tunnel's connected transport (held by the caller for the
    // call's length) and the bytes that came behind the proxy's answer, or
    // a reason with none.
    virtual void OnTunnel(int result, ITransport* transport, const std::string& received) = 0;

protected:
    ~IHttpTunnelSink() = default;
};

// Runs on the network thread of the connect; used by one connector, again
// after each Close.
class IHttpTunnel
{
public:
    virtual ~IHttpTunnel() = default;
    // 0: exactly one OnTunnel follows, unless Close comes first; -1:
    // nothing started.
    virtual int Connect(CHttpProxyInfo* proxy, const CNetAddress& dst, IHttpTunnelSink* sink) = 0;
    // Stops a tunnel under way; no OnTunnel follows. Safe inside OnTunnel.
    virtual void Close() = 0;
};

using HttpTunnelMaker = IHttpTunnel* (*)();

void SetHttpTunnelMaker(HttpTunnelMaker maker);
// A new tunnel for the caller to delete, or null without a maker.
IHttpTunnel* MakeHttpTunnel();
