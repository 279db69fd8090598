/*
 * Turns a proxied HTTP client into a raw connection for someone else to use. Connect opens the
 * client towards the destination, OnConnect sends the bodiless request, and OnReceive judges the
 * answer by its status and detaches the transport. Failures reported by callback meet in Fail. The
 * stored sink pointer is taken out before the sink is called, so one Connect leads to at most one
 * OnTunnel, and Close ends an attempt silently.
 */
#include "http/http_tunnel.h"

#include <new>

#include "base/log_wrapper.h"
#include "http/http_log_text.h"
#include "http/http_manager.h"

namespace {

IHttpTunnel* NewTunnel()
{
    return new (std::nothrow) CHttpTunnel();
}

}  // namespace

void CHttpTunnel::Install()
{
    SetHttpTunnelMaker(&NewTunnel);
}

CHttpTunnel::~CHttpTunnel()
{
    Close();
}

int CHttpTunnel::Connect(CHttpProxyInfo* proxy, const CNetAddress& dst, IHttpTunnelSink* sink)
{
    RV_ASSERT(!m_httpClient);
    Close();
    // A name not yet resolved goes to the proxy as the name: the proxy resolves it.
    const std::string host = dst.IsResolved() ? dst.GetIpDisplayName() : dst.GetHostName();
    const std::string text = dst.GetPort() == 443 ? "https://" + host
                                                  : "http://" + host + ":" + std::to_string(dst.GetPort());
    CSmartPointer<CHttpUrl> url;
    if (RV_FAILED(CHttpManager::Instance()->Url(url.ParaOut(), text))) {
        RV_LOG_ERROR_THIS("unknown URL=" << AddressForLog(text));
        return -1;
    }
    m_httpClient = new (std::nothrow) CHttpClient(url.Get(), proxy);
    if (!m_httpClient) {
        return -1;
    }
    const int rv = m_httpClient->SetRequestMethod("CONNECT");
    RV_ASSERT(RV_SUCCEEDED(rv));
    m_sink = sink;
    // Close clears the sink, so a connect that cannot start is reported by the return value.
    if (RV_FAILED(m_httpClient->AsyncOpen(this))) {
        Close();
        return -1;
    }
    return 0;
}

void CHttpTunnel::Close()
{
    // Cleared before the disconnect, so a callback arriving during it finds nobody to tell.
    m_sink = nullptr;
    if (m_httpClient) {
        m_httpClient->Disconnect(0);
        m_httpClient = nullptr;
    }
}

void CHttpTunnel::OnConnect(int inResult, IHttpClient* inHttpClient)
{
    RV_ASSERT(m_httpClient.Get() == inHttpClient);
    if (inResult == RV_OK) {
        CDataPackage empty(0, nullptr, 0, 0);
        inResult = m_httpClient->SendData(empty);
        if (inResult == RV_OK) {
            return;
        }
        RV_ASSERT_FAILED("RV_SUCCEEDED(inResult)");
    }
    // A request that cannot be sent ends like a lost connection.
    OnDisconnect(inResult, inHttpClient);
}

void CHttpTunnel::OnReceive(CDataPackage& data, ITransport* inTransport)
{
    RV_ASSERT(static_cast<ITransport*>(m_httpClient.Get()) == inTransport);
    int status = 0;
    m_httpClient->GetResponseStatus(status);
    RV_LOG_INFO_THIS("len=" << data.GetPackageLength() << ",lState=" << status);
    if (status != 200) {
        RV_LOG_WARN_THIS("content=" << HttpTextForLog(data.FlattenPackage()));
        // A 502 from the proxy becomes route refused; a 403 or an unread status, still 0, becomes
        // the general failure.
        Fail(status >= 500 && status <= 599 ? RV_ERROR_NETWORK_ROUTE_REFUSED : RV_ERROR_FAILURE);
        return;
    }
    // The client hands what followed the answer's head on as its content.
    const std::string received = data.FlattenPackage();
    ITransport* raw = nullptr;
    m_httpClient->TransferTransport(raw, FALSE);
    // The smart pointer takes its own reference before the one that came with the raw pointer is
    // released; the other order could destroy the transport.
    CSmartPointer<ITransport> tunnel(raw);
    if (raw != nullptr) {
        raw->ReleaseReference();
    }
    m_httpClient->Disconnect(0);
    m_httpClient = nullptr;
    RV_ASSERT(tunnel);
    // Client and sink are both let go before the call, so the sink may start another Connect from
    // inside OnTunnel. The local reference ends with this method: a sink that wants the transport
    // must take its own.
    IHttpTunnelSink* sink = m_sink;
    m_sink = nullptr;
    if (sink != nullptr) {
        sink->OnTunnel(tunnel ? RV_OK : RV_ERROR_NETWORK_SOCKET_ERROR, tunnel.Get(), received);
    }
}

void CHttpTunnel::OnSend(ITransport* /*transport*/) {}

void CHttpTunnel::OnDisconnect(int reason, ITransport* /*transport*/)
{
    // Reason 0 is replaced, because the sink would read it as success with a null transport.
    Fail(reason != RV_OK ? reason : RV_ERROR_NETWORK_SOCKET_ERROR);
}

void CHttpTunnel::Fail(int reason)
{
    IHttpTunnelSink* sink = m_sink;
    Close();
    if (sink != nullptr) {
        sink->OnTunnel(reason, nullptr, std::string());
    }
}
