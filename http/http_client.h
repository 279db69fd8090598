// One HTTP/1.1 client connection to one URL, directly or through an HTTP
// proxy, seen by its owner as a transport with HTTP operations, and the
// owner's callbacks. The owner opens it with a sink and sends the request
// when the sink hears OnConnect; the client writes the head, parses the
// response, follows redirects, answers 401 and 407 challenges and hands the
// body to the sink, which then reads the status and fields through it.
//
// CHttpClient lives on the thread that opens it: the connector and the
// transport call back there, nothing is locked. Reference counted on its
// CHttpBase count; the last release deletes it from that thread's next
// timer pass, so a sink may drop it inside a callback.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "http/authenticator.h"
#include "http/http_base.h"
#include "http/http_parser.h"
#include "http/http_url.h"
#include "net/acceptor_connector_id.h"
#include "net/connector/connector.h"
#include "net/connector/http_proxy_info.h"
#include "net/net_address.h"
#include "net/observer.h"
#include "net/transport/transport.h"

class IHttpClient;

class IHttpClientSink : public ITransportSink
{
public:
    // The connection is made (0) or failed; after a redirect or a new
    // connection for authentication it comes again, and the request is sent
    // again.
    virtual void OnConnect(int result, IHttpClient* client) = 0;
};

class IHttpClient : public ITransport
{
public:
    virtual int AsyncOpen(IHttpClientSink* sink) = 0;
    // out gets the URL with one reference for the caller; 10002 without one.
    virtual int GetUrl(CHttpUrl*& out) = 0;
    virtual int SetOrAddRequestHeader(const std::string& name, const std::string& value) = 0;
    virtual int SetRequestMethod(const std::string& name) = 0;
    virtual int SetPath(const std::string& path) = 0;
    // The method's text; 10001 when there is none.
    virtual int GetRequestMethod(std::string& out) = 0;
    virtual int GetResponseStatus(int& out) = 0;
    virtual int GetResponseHeader(const std::string& name, std::string& out) = 0;
};

class CHttpClient : public IHttpClient,
                    public CHttpBase,
                    public IAcceptorConnectorSink,
                    public IObserver
{
public:
    static const char s_userAgent[];
    static constexpr long kConnectTimeoutSeconds = 60;
    // Attempts after the first whose credentials were rejected.
    static constexpr DWORD kAuthRetries = 3;
    // Redirects (301, 302, 307) followed for one request; the answer past
    // them, as one that cannot be followed, goes to the sink with its status.
    static constexpr DWORD kMaxRedirects = 5;

    // Straight to the URL's server; flag is the factory's, kept for the log.
    CHttpClient(CHttpUrl* url, DWORD flag);
    // Through the given proxy: absolute request targets, Proxy-Connection.
    CHttpClient(CHttpUrl* url, CHttpProxyInfo* proxy);
    ~CHttpClient() override;

    uint32_t AddReference() override { return CHttpBase::AddReference(); }
    uint32_t ReleaseReference() override { return CHttpBase::ReleaseReference(); }

    // Not supported: the client is opened with AsyncOpen.
    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    // A whole request (head and body), or body bytes only once a head went
    // out under option 313.
    int SendData(CDataPackage& body) override;
    int SetOption(unsigned int code, void* value) override;
    int GetOption(unsigned int code, void* value) override;
    // Forgets the sink and the kept body, then closes; no callback follows.
    int Disconnect(int reason) override;

    int AsyncOpen(IHttpClientSink* sink) override;
    int GetUrl(CHttpUrl*& out) override;
    int SetOrAddRequestHeader(const std::string& name, const std::string& value) override;
    int SetRequestMethod(const std::string& name) override;
    int SetPath(const std::string& path) override;
    int GetRequestMethod(std::string& out) override;
    int GetResponseStatus(int& out) override;
    int GetResponseHeader(const std::string& name, std::string& out) override;

    // Hands the connected transport (one reference for the caller, or null)
    // over without disconnecting it; with detach the sink and the parser are
    // cleared too. The caller opens it with its own sink.
    int TransferTransport(ITransport*& out, BOOL detach);
    BOOL IsTransportAlive();
    // "HTTP/" and the proxy's host, or the URL's host without a proxy.
    int GetSPN(std::string& out);

    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    // A credentials getter's late answer ("AuthInfoGetter").
    void OnObserve(const char* topic, void* data) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    int Close_t(int reason) override;

protected:
    int ParserHttpProtocol_t(CDataPackage& data) override;

    int Connect_i(const CNetAddress& address);
    int SetRequestMethod_i(const CHttpAtom& method);
    IHttpClientSink* ClientSink() const { return static_cast<IHttpClientSink*>(m_sink); }
    // Cancels the connect under way and disconnects the transport, quietly.
    void DropConnection();
    // Sends the request again, its kept body behind a fresh head.
    int ResendRequest();
    // The credentials go to the origin server, which m_proxyInfo then names.
    BOOL IsWwwAuth() const { return m_isWwwAuth; }
    // Drops the answer to the proxy's challenge from the request.
    void ForgetProxyCredentials();

    // The 401/407 flow.
    int ProcessAuthorization();
    int AddAuthInfo(const std::string& challengeOrScheme);
    int DoAuthorizationOpen_i();

    CSmartPointer<CHttpProxyInfo> m_proxyInfo;
    CSmartPointer<CHttpUrl> m_url;
    CSmartPointer<IConnector> m_connector;
    CHttpParserT<CHttpResponseHeaderMgr, CHttpClient> m_parser;
    std::string m_sentBody;
    BOOL m_firstTryWithoutUserName = TRUE;

private:
    void Initialize();
    // The request target of a method other than CONNECT.
    std::string RequestTarget();
    // What the response's status asks for, once enough of it is parsed.
    int Deliver();
    // The tunnel of an accepted CONNECT starts: the bytes behind the head
    // are the tunnel's first and go to the sink as the content.
    int DeliverTunnelStart(CDataPackage& behindHead);
    // Follows the redirect, or hands it to the sink as the answer; the
    // bytes behind its head go with the connection it leaves.
    int Redirect(int status, CDataPackage& behindHead);
    // Where a redirect's Location leads from the address asked; null when
    // it cannot be followed (none, not an address, not "http" or "https").
    CSmartPointer<CHttpUrl> RedirectTarget(const std::string& location);
    int Authenticate(BOOL challengeReadWhole);
    // A redirect to another server carries none of the old one's credentials.
    void ForgetServerCredentials();
    // The bytes of a body without length held so far, for the caller to
    // destroy; null without any.
    CDataPackage* TakeHeldBody();
    // A body that ran until the connection closed, handed to the sink.
    void DeliverHeldBody();
    void SetAuthorizationField(const std::string& value);
    void ApplyNoBody();

    CSmartPointer<IAuthenticator> m_authenticator;
    DWORD m_authRetriesLeft = kAuthRetries;
    BOOL m_isAuthing = FALSE;
    DWORD m_createFlag = 0;
    // The challenge line last answered, for a late answer of the getter.
    std::string m_authChallenge;
    BOOL m_isWwwAuth = FALSE;
    // The challenge was read to its end, so its connection may carry the retry.
    BOOL m_challengeReadWhole = FALSE;
    DWORD m_redirects = 0;
    BOOL m_noBodyOption = FALSE;
};
