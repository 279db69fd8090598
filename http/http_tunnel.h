// The CONNECT tunnel the proxy connector uses for HTTP proxy records: an
// HTTP client aimed at the proxy asks for "CONNECT host:port" (answering
// the proxy's challenges itself) and, on a 200, gives up its connected
// transport as the tunnel. Install() registers it with the network layer.
//
// Runs on the network thread of the connect, where the client calls back.
#pragma once

#include "base/smart_pointer.h"
#include "http/http_client.h"
#include "net/connector/http_tunnel.h"

class CHttpTunnel : public IHttpTunnel, public IHttpClientSink
{
public:
    // Lets the proxy connector open tunnels through HTTP proxies.
    static void Install();

    CHttpTunnel() = default;
    ~CHttpTunnel() override;
    CHttpTunnel(const CHttpTunnel&) = delete;
    CHttpTunnel& operator=(const CHttpTunnel&) = delete;

    int Connect(CHttpProxyInfo* proxy, const CNetAddress& dst, IHttpTunnelSink* sink) override;
    void Close() override;

    void OnConnect(int inResult, IHttpClient* inHttpClient) override;
    void OnReceive(CDataPackage& data, ITransport* inTransport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

private:
    void Fail(int reason);

    CSmartPointer<CHttpClient> m_httpClient;
    IHttpTunnelSink* m_sink = nullptr;
};
