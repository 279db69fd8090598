// The client connection for "http://" addresses that may go through the
// configured proxies: it tries the server directly first, and when that
// fails or is not answered within kDirectTimeoutSeconds, the proxy
// manager's HTTP proxies one after another. The sink hears OnConnect once;
// connections the client makes again by itself (redirects, challenges)
// carry the request again without troubling the sink. Same thread and
// lifetime rules as CHttpClient.
#pragma once

#include <vector>

#include "base/timer_wrapper.h"
#include "http/http_client.h"

class CProxyManager;

class CHttpClientViaProxy : public CHttpClient, public CTimerWrapperSink
{
public:
    static constexpr long kDirectTimeoutSeconds = 60;

    // flags must hold CHttpManager::FLAG_VIA_PROXY and url be an "http" one.
    CHttpClientViaProxy(CHttpUrl* url, DWORD flags);
    ~CHttpClientViaProxy() override;

    // 0 while an attempt is under way or the proxy manager is waited for;
    // 10001 when no proxy is left.
    int AsyncOpen(IHttpClientSink* sink) override;
    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    // "HttpProxyManager": the manager has records now; others go to the client.
    void OnObserve(const char* topic, void* data) override;
    // Back to fresh: the next open starts with the direct attempt again.
    int Close_t(int reason) override;
    // The direct attempt took too long: it counts as failed.
    void OnTimer(CTimerWrapper* timer) override;

private:
    // Tells the sink the outcome of its open, or carries the request over a
    // connection the client made again.
    void Report(int outcome);
    // The next attempt after a failed one, or its failure code.
    int TryNextRoute(int result);

    CProxyManager* m_proxyMgr;
    IHttpClientSink* m_sinkTemp = nullptr;
    DWORD m_openCount = 0;
    bool m_connectNotified = false;
    CTimerWrapper m_timer;
    // Proxies tried since the direct attempt: a manager that hands one out
    // again has nothing new, and trying it again would never end.
    std::vector<CSmartPointer<CHttpProxyInfo>> m_triedProxies;
};
