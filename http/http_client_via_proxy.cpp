/*
 * Leads one open through its routes by entering AsyncOpen again for each attempt. A failed connect
 * arrives in OnConnectIndication, goes to TryNextRoute and from there back to AsyncOpen, until a
 * route connects or none is left; a pending proxy lookup resumes through OnObserve. m_sinkTemp
 * carries the sink across these rounds, and m_connectNotified tells Report whether the sink has
 * had its OnConnect. Close_t resets this state.
 */
#include "http/http_client_via_proxy.h"

#include <algorithm>
#include <cstring>

#include "base/log_wrapper.h"
#include "http/http_manager.h"
#include "net/connector/proxy_manager.h"

CHttpClientViaProxy::CHttpClientViaProxy(CHttpUrl* url, DWORD flags)
    : CHttpClient(url, flags), m_proxyMgr(CProxyManager::Instance())
{
    RV_ASSERT((flags & CHttpManager::FLAG_VIA_PROXY) != 0);
    RV_ASSERT(!m_url || m_url->GetScheme() == CHttpUrl::s_schemeHttp);
}

CHttpClientViaProxy::~CHttpClientViaProxy()
{
    // Cancels the timer and leaves the proxy manager's observers, so neither calls a destroyed
    // object.
    Close_t(0);
}

int CHttpClientViaProxy::AsyncOpen(IHttpClientSink* inSink)
{
    RV_ASSERT_RETURN(inSink, RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(m_url, RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT(!m_sinkTemp || m_sinkTemp == inSink);
    m_sinkTemp = inSink;
    // The first call sees 0 and goes direct, leaving 1; the second sees 1, asks for a proxy and
    // leaves 2, the value TryNextRoute tests for.
    if (m_openCount++ == 0) {
        RV_ASSERT(!m_proxyInfo);
        m_timer.Schedule(this, CTimeValueWrapper(kDirectTimeoutSeconds), 1);
        return CHttpClient::AsyncOpen(inSink);
    }

    const IGetProxyInfo::NextReturn answer =
        m_proxyMgr->GetProxyInfo(m_url->GetHostName(), m_url->GetPort(), m_proxyInfo.ParaOut());
    if (answer == IGetProxyInfo::NEXT_PENDING) {
        m_proxyMgr->AddObserver(this);
        return RV_OK;
    }
    const bool tried = std::find(m_triedProxies.begin(), m_triedProxies.end(), m_proxyInfo) != m_triedProxies.end();
    if (answer != IGetProxyInfo::NEXT_OK || !m_proxyInfo || tried) {
        m_proxyInfo = nullptr;
        RV_LOG_WARN_THIS("GetProxyInfo() none. addr=" << m_url->GetHostName() << " port=" << m_url->GetPort());
        return RV_ERROR_FAILURE;
    }
    m_triedProxies.push_back(m_proxyInfo);
    // A proxy takes the request target in absolute form.
    SetRequestMethod_i(m_requestHeader.GetMethod());
    // With a user name at hand there is no need for a try without one.
    if (!m_proxyInfo->GetUserName().empty()) {
        m_firstTryWithoutUserName = FALSE;
    }
    return CHttpClient::AsyncOpen(inSink);
}

void CHttpClientViaProxy::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id)
{
    RV_ASSERT(static_cast<IAcceptorConnectorId*>(m_connector.Get()) == id);
    // The direct attempt has its result, so its time limit must not strike a later one.
    m_timer.Cancel();
    CSmartPointer<ITransport> connected(transport);
    int outcome = result;
    if (result == RV_OK && transport != nullptr) {
        outcome = transport->OpenWithSink(static_cast<CHttpBase*>(this));
        if (RV_SUCCEEDED(outcome)) {
            m_transport = transport;
        }
    } else if (result != RV_OK) {
        RV_ASSERT(!transport);
        m_connector = nullptr;
        outcome = TryNextRoute(result);
        // Another attempt is under way, so there is no outcome to report yet.
        if (outcome == RV_OK) {
            return;
        }
    }
    Report(outcome);
}

int CHttpClientViaProxy::TryNextRoute(int result)
{
    if (m_openCount < 2) {
        return AsyncOpen(m_sinkTemp);
    }
    // A refused route ends the search; other proxies are not tried.
    if (result == RV_ERROR_NETWORK_ROUTE_REFUSED) {
        return result;
    }
    // RV_ERROR_FOUND is the answer that lets the search go on here, not a failure.
    if (m_proxyMgr->ClearCacheProxy(m_url->GetHostName(), m_url->GetPort()) == RV_ERROR_FOUND) {
        return AsyncOpen(m_sinkTemp);
    }
    return RV_ERROR_NOT_FOUND;
}

void CHttpClientViaProxy::Report(int outcome)
{
    if (!m_connectNotified) {
        // Set first: the sink may close us from inside the call.
        m_connectNotified = true;
        IHttpClientSink* sink = ClientSink();
        RV_ASSERT_RETURN_VOID(sink);
        sink->OnConnect(outcome, this);
        return;
    }
    if (outcome == RV_OK) {
        m_parser.Clear();
        m_needSendHead = TRUE;
        ResendRequest();
        return;
    }
    // Read before Disconnect, so the notice below does not depend on what that call leaves behind.
    IHttpClientSink* sink = ClientSink();
    Disconnect(outcome);
    if (sink != nullptr) {
        sink->OnDisconnect(outcome, this);
    }
}

void CHttpClientViaProxy::OnObserve(const char* topic, void* data)
{
    if (topic == nullptr || strcmp(topic, "HttpProxyManager") != 0) {
        CHttpClient::OnObserve(topic, data);
        return;
    }
    const int rv = AsyncOpen(m_sinkTemp);
    if (rv == RV_OK) {
        return;
    }
    // The caller of the first AsyncOpen has long had its RV_OK, so a failure now can reach the
    // sink only through OnConnect.
    IHttpClientSink* sink = ClientSink();
    RV_ASSERT_RETURN_VOID(sink);
    sink->OnConnect(rv, this);
}

void CHttpClientViaProxy::OnTimer(CTimerWrapper* /*timer*/)
{
    RV_ASSERT_RETURN_VOID(m_connector.Get());
    // Holds the connector while OnConnectIndication clears m_connector, and serves as the id
    // compared there.
    CSmartPointer<IConnector> pending(m_connector);
    pending->CancelConnect();
    OnConnectIndication(RV_ERROR_FAILURE, nullptr, pending.Get());
}

int CHttpClientViaProxy::Close_t(int reason)
{
    m_timer.Cancel();
    m_openCount = 0;
    m_connectNotified = false;
    m_triedProxies.clear();
    m_proxyMgr->RemoveObserver(this);
    // For a server's challenge m_proxyInfo holds the server's credentials, not a proxy's, and is
    // left alone.
    if (m_proxyInfo && !IsWwwAuth()) {
        // The next open starts direct: nothing meant for the proxy goes along.
        m_proxyInfo = nullptr;
        ForgetProxyCredentials();
        // Comes after m_proxyInfo is cleared, since the request target has another form when a
        // proxy is used.
        SetRequestMethod_i(m_requestHeader.GetMethod());
    }
    return CHttpClient::Close_t(reason);
}
