// The one place where the HTTP stack makes its objects. Stateless: any
// thread may call it. Every object comes out holding one reference, the
// caller's.
#pragma once

#include <cstdint>
#include <string>

#include "base/types.h"
#include "http/http_url.h"
#include "net/connection_types.h"

class CHttpProxyInfo;
class IHttpAcceptor;
class IHttpClient;
class ITransport;

class CHttpManager
{
public:
    enum HTTP_FLAG : uint32_t {
        // The connection may go through the configured proxies.
        FLAG_VIA_PROXY = 1,
        // The acceptor answers WebSocket handshakes.
        FLAG_WEBSOCKET = 2,
    };

    static CHttpManager* Instance() { return &s_httpManagerSingleton; }

    // A new client for inURL: one that may fall back on the proxies for an
    // "http" address asked for with FLAG_VIA_PROXY, a direct one otherwise.
    // 10008 without a URL, 10007 without memory. outClient is expected null.
    int Client(IHttpClient*& outClient, CHttpUrl* inURL, DWORD inFlag);
    // A new client bound to the one proxy inProxy; 10008 without a URL.
    int CreateHttpClientViaProxy(IHttpClient*& outClient, CHttpUrl* inURL, CHttpProxyInfo* inProxy);

    // A WebSocket client transport to inURL ("ws://..."), its handshake
    // started; it tells its owner from OnSend that the link is open. The
    // flag is not used. ConnectWS's code (outTransport untouched) or 10007.
    int WSClient(ITransport*& outTransport, const std::string& inURL, DWORD inFlag);

    // An HTTP acceptor, not listening yet; FLAG_WEBSOCKET answers WebSocket
    // handshakes. 10007 without memory.
    int Server(IHttpAcceptor*& outAcceptor, DWORD inFlag, ThreadStrategy inStrategy);

    // A new URL parsed from inURL; 10001 when the text is not an address
    // the URL accepts, 10007 without memory. outUrl is expected null.
    int Url(CHttpUrl*& outUrl, const std::string& inURL);

private:
    CHttpManager() = default;

    static CHttpManager s_httpManagerSingleton;
};
