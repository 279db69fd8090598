/*
 * Makes the HTTP stack's objects and returns each through an out parameter with a reference added
 * for the caller. The WebSocket transport and the URL need a second step that can fail, so a local
 * smart pointer holds them until it succeeds; clients and acceptors are handed over right after
 * construction.
 */
#include "http/http_manager.h"

#include <new>

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "http/http_acceptor.h"
#include "http/http_client.h"
#include "http/http_client_via_proxy.h"
#include "http/web_socket_transport.h"

CHttpManager CHttpManager::s_httpManagerSingleton;

namespace {

// Hands a new client to the caller with its one reference.
int HandOut(IHttpClient*& outClient, CHttpClient* client)
{
    // The nothrow new reports missing memory as null; outClient then keeps its value.
    if (client == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    outClient = client;
    outClient->AddReference();
    return RV_OK;
}

}  // namespace

int CHttpManager::Client(IHttpClient*& outClient, CHttpUrl* inURL, DWORD inFlag)
{
    RV_ASSERT_RETURN(inURL, RV_ERROR_INVALID_ARG);
    RV_ASSERT(!outClient);
    if ((inFlag & FLAG_VIA_PROXY) != 0 && inURL->GetScheme() == CHttpUrl::s_schemeHttp) {
        return HandOut(outClient, new (std::nothrow) CHttpClientViaProxy(inURL, inFlag));
    }
    return HandOut(outClient, new (std::nothrow) CHttpClient(inURL, inFlag));
}

int CHttpManager::CreateHttpClientViaProxy(IHttpClient*& outClient, CHttpUrl* inURL, CHttpProxyInfo* inProxy)
{
    RV_ASSERT_RETURN(inURL, RV_ERROR_INVALID_ARG);
    RV_ASSERT(!outClient);
    return HandOut(outClient, new (std::nothrow) CHttpClient(inURL, inProxy));
}

int CHttpManager::Server(IHttpAcceptor*& outAcceptor, DWORD inFlag, ThreadStrategy inStrategy)
{
    RV_ASSERT(!outAcceptor);
    // Assigned before the check, so the caller's pointer is null when memory runs out.
    outAcceptor = new (std::nothrow) CHttpAcceptor(inFlag, inStrategy);
    if (outAcceptor == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    outAcceptor->AddReference();
    return RV_OK;
}

int CHttpManager::WSClient(ITransport*& outTransport, const std::string& inURL, DWORD /*inFlag*/)
{
    CSmartPointer<CWebSocketTransport> transport(new (std::nothrow) CWebSocketTransport());
    if (transport.Get() == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    const int rv = transport->ConnectWS(inURL);
    if (RV_FAILED(rv)) {
        return rv;
    }
    outTransport = transport.Get();
    // Needed before the local pointer lets go on return: the count goes from 1 to 2 and back to 1,
    // the caller's. Without it the transport would be deleted here.
    outTransport->AddReference();
    return RV_OK;
}

int CHttpManager::Url(CHttpUrl*& outUrl, const std::string& inURL)
{
    RV_ASSERT(!outUrl);
    CSmartPointer<CHttpUrl> url(new (std::nothrow) CHttpUrl());
    if (url.Get() == nullptr) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    // A refused address leaves outUrl untouched, and the local pointer frees the new object.
    if (!url->Initialize(inURL)) {
        return RV_ERROR_FAILURE;
    }
    outUrl = url.Get();
    outUrl->AddReference();
    return RV_OK;
}
