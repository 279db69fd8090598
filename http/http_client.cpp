/*
 * Drives a request from connect to answer through callbacks. AsyncOpen starts a connector,
 * OnConnectIndication stores the transport and tells the sink, and SendData, which needs that
 * transport, writes the request. ParserHttpProtocol_t then feeds arriving bytes to m_parser and
 * picks the next step by status: deliver, redirect or authenticate. A redirect replaces m_url,
 * drops the connection and comes back through AsyncOpen with the same sink, which then sends
 * again. m_sink is also the switch for closing: once it is null, a body still held is destroyed
 * instead of delivered.
 */
#include "http/http_client.h"

#include <algorithm>
#include <new>

#include "base/log_wrapper.h"
#include "base/time_value_wrapper.h"
#include "http/http_atom_list.h"
#include "http/http_log_text.h"
#include "http/url_reference.h"
#include "net/connector/get_auth_info.h"
#include "net/connector/proxy_manager.h"
#include "net/tp_mgr.h"

const char CHttpClient::s_userAgent[] = "Mozilla/5.0 (Linux; U; Android 4.4.4; zh-cn; MI NOTE LTE Build/KTU84P)";

CHttpClient::CHttpClient(CHttpUrl* url, DWORD flag)
    : CHttpBase(this, FALSE), m_url(url), m_parser(m_responseHeader, this), m_createFlag(flag)
{
    // Runs in the body, not the initializer list, because it uses m_url, m_proxyInfo and m_parser,
    // which must all be constructed first.
    Initialize();
}

CHttpClient::CHttpClient(CHttpUrl* url, CHttpProxyInfo* proxy)
    : CHttpBase(this, FALSE), m_proxyInfo(proxy), m_url(url), m_parser(m_responseHeader, this)
{
    Initialize();
    // With a user name already known there is no try without one, so the second attempt in
    // OnDisconnect is switched off from the start.
    if (m_proxyInfo && !m_proxyInfo->GetUserName().empty()) {
        m_firstTryWithoutUserName = FALSE;
    }
}

CHttpClient::~CHttpClient()
{
    // Disconnect clears the sink before closing, so a body still held is destroyed here and no
    // callback receives a client in destruction.
    Disconnect(0);
}

void CHttpClient::Initialize()
{
    RV_ASSERT(m_url);
    RV_LOG_INFO_THIS("flag=" << m_createFlag);
    m_requestHeader.SetVersion(HTTP_VERSION_1_1);
    // Setting GET this way also fills in the request target and the parser's no-body flag. The
    // target depends on m_proxyInfo, which both constructors set beforehand.
    SetRequestMethod_i(CHttpAtomList::Get);
    if (m_url) {
        m_requestHeader.SetHeader(CHttpAtomList::Host, m_url->GetNameAndPort(FALSE), TRUE);
    }
    m_requestHeader.SetHeader(CHttpAtomList::Accept, "*/*", TRUE);
    m_requestHeader.SetHeader(CHttpAtomList::User_Agent, s_userAgent, TRUE);
}

int CHttpClient::OpenWithSink(ITransportSink* /*sink*/)
{
    RV_ASSERT_FAILED("!\"CHttpClient::OpenWithSink\"");
    return RV_ERROR_UNEXPECTED;
}

int CHttpClient::SetOption(unsigned int code, void* value)
{
    switch (code) {
    case HTTP_OPT_NO_BODY:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        // Kept apart from the parser's flag, so that a later change of method can work the flag
        // out again without losing the caller's choice.
        m_noBodyOption = *static_cast<BYTE*>(value);
        ApplyNoBody();
        return RV_OK;
    case HTTP_OPT_PART_CALLBACK:
        RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
        m_parser.SetPartCallback(*static_cast<BYTE*>(value));
        return RV_OK;
    default:
        return SetOption_i(code, value);
    }
}

// The caller's buffer must fit the option: one BYTE for no-body and keep-alive, a DWORD for the
// count of body bytes.
int CHttpClient::GetOption(unsigned int code, void* value)
{
    RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
    switch (code) {
    // Answers with the flag in effect, not the option as set: after a HEAD request it is on even
    // if the caller never asked for it.
    case HTTP_OPT_NO_BODY:
        *static_cast<BYTE*>(value) = m_parser.GetNoBody();
        return RV_OK;
    case HTTP_OPT_KEEP_ALIVE: {
        std::string connection;
        m_responseHeader.GetHeader(CHttpAtomList::Connection, connection);
        *static_cast<BYTE*>(value) = connection != "close";
        return RV_OK;
    }
    case HTTP_OPT_BODY_RECEIVED:
        *static_cast<DWORD*>(value) = m_parser.ContentRead();
        return RV_OK;
    default:
        return GetOption_i(code, value);
    }
}

int CHttpClient::Disconnect(int reason)
{
    // The sink goes first: Close_t may still find a held body, and with no sink DeliverHeldBody
    // only destroys it.
    m_sink = nullptr;
    m_sentBody.clear();
    return Close_t(reason);
}

int CHttpClient::GetUrl(CHttpUrl*& out)
{
    out = m_url.Get();
    if (out == nullptr) {
        return RV_ERROR_NOT_INITIALIZED;
    }
    out->AddReference();
    return RV_OK;
}

int CHttpClient::SetOrAddRequestHeader(const std::string& name, const std::string& value)
{
    const CHttpAtom atHead = CHttpAtomList::Instance()->ResolveAtom(name, TRUE);
    RV_ASSERT_RETURN(atHead.get(), RV_ERROR_NOT_FOUND);
    return m_requestHeader.SetHeader(atHead, value, TRUE) ? RV_OK : RV_ERROR_FAILURE;
}

int CHttpClient::SetRequestMethod(const std::string& name)
{
    const CHttpAtom method = CHttpAtomList::Instance()->ResolveAtom(name, FALSE);
    // An unknown name leaves the request as it was, with its former method and target.
    if (method.get() == nullptr) {
        return RV_ERROR_NOT_FOUND;
    }
    return SetRequestMethod_i(method);
}

int CHttpClient::SetRequestMethod_i(const CHttpAtom& method)
{
    RV_ASSERT_RETURN(m_url, RV_ERROR_NOT_INITIALIZED);
    std::string target = method == CHttpAtomList::Connect ? m_url->GetNameAndPort(TRUE) : RequestTarget();
    // Cuts a fragment, which is not sent to a server. "/a?b#c" has its '#' at 4 and becomes
    // "/a?b". Without a '#', find gives npos, which erase would reject by throwing; the minimum
    // turns it into the size, and nothing is erased.
    target.erase(std::min(target.find('#'), target.size()));
    m_requestHeader.SetRequestURI(target);
    if (!m_requestHeader.SetMethod(method)) {
        return RV_ERROR_FAILURE;
    }
    // Must follow SetMethod, because the method is read back from the request header.
    ApplyNoBody();
    return RV_OK;
}

// A proxy needs the whole address to know where to go, while the server itself gets only the path.
// Callers check m_url first; it is not checked here.
std::string CHttpClient::RequestTarget()
{
    return m_proxyInfo ? m_url->GetAsciiSpec() : m_url->GetPath();
}

void CHttpClient::ApplyNoBody()
{
    // The answers to HEAD, and to CONNECT (the tunnel follows), have a head
    // only, whatever length they state.
    const CHttpAtom& method = m_requestHeader.GetMethod();
    // Worked out from all three conditions each time, so changing from HEAD back to GET turns the
    // flag off again unless the option is set.
    m_parser.SetNoBody(m_noBodyOption || method == CHttpAtomList::Head || method == CHttpAtomList::Connect);
}

int CHttpClient::SetPath(const std::string& path)
{
    RV_ASSERT_RETURN(!path.empty(), RV_ERROR_NOT_FOUND);
    RV_ASSERT_RETURN(m_url, RV_ERROR_NOT_INITIALIZED);
    // Changes the URL object that GetUrl also hands out, so other holders see the new path, and a
    // later relative redirect is resolved against it.
    m_url->SetPath(path);
    if (m_requestHeader.GetMethod() == CHttpAtomList::Connect) {
        RV_LOG_INFO_THIS("in connect, it should be wrong");
        m_requestHeader.SetRequestURI(path);
    } else {
        m_requestHeader.SetRequestURI(RequestTarget());
    }
    return RV_OK;
}

int CHttpClient::GetRequestMethod(std::string& out)
{
    const CHttpAtom& method = m_requestHeader.GetMethod();
    out = method.get() != nullptr ? method.get() : "";
    return out.empty() ? RV_ERROR_FAILURE : RV_OK;
}

int CHttpClient::GetResponseStatus(int& out)
{
    out = m_responseHeader.GetStatus();
    return out == -1 ? RV_ERROR_FAILURE : RV_OK;
}

int CHttpClient::GetResponseHeader(const std::string& name, std::string& out)
{
    const bool blank = name.find_first_not_of(' ') == std::string::npos;
    RV_ASSERT_RETURN(!blank, RV_ERROR_NOT_FOUND);
    // A name the table does not hold cannot be in the response: none is added.
    const CHttpAtom atHead = CHttpAtomList::Instance()->ResolveAtom(name, FALSE);
    if (atHead.get() == nullptr || !m_responseHeader.GetHeader(atHead, out)) {
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CHttpClient::AsyncOpen(IHttpClientSink* sink)
{
    RV_ASSERT(!m_isAuthing);
    RV_ASSERT_RETURN(sink, RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(m_url, RV_ERROR_NOT_INITIALIZED);
    // Redirect comes back here with the sink already set and skips this block. Only a first open
    // stores the sink and adds known proxy credentials.
    if (sink != m_sink) {
        RV_ASSERT(!m_sink);
        m_sink = sink;
        if (m_proxyInfo) {
            // Credentials known for the proxy go with the first request.
            AddAuthInfo(m_proxyInfo->GetAuthScheme());
        }
    }
    std::string host;
    WORD port = 0;
    if (m_proxyInfo) {
        // Each branch fills one of the two connection fields and blanks the other, so a reopened
        // request does not ask for keep-alive in both.
        m_requestHeader.SetHeader(CHttpAtomList::Proxy_Connection, "keep-alive", TRUE);
        m_requestHeader.SetHeader(CHttpAtomList::Connection, "", TRUE);
        host = m_proxyInfo->GetHostName();
        port = m_proxyInfo->GetPort();
    } else {
        m_requestHeader.SetHeader(CHttpAtomList::Connection, "keep-alive", TRUE);
        m_requestHeader.SetHeader(CHttpAtomList::Proxy_Connection, "", TRUE);
        host = m_url->GetHostName();
        port = m_url->GetPort();
    }
    m_needSendHead = TRUE;
    return Connect_i(CNetAddress(host.c_str(), port));
}

int CHttpClient::Connect_i(const CNetAddress& address)
{
    // An earlier connector must be gone by now; DropConnection and Close_t clear it. It is not
    // cleared when the connect succeeds.
    RV_ASSERT(!m_connector);
    // Every scheme is plain TCP: there is no TLS below this client.
    const int rv = CTPMgr::Instance()->Connect(CT_TCP, m_connector.ParaOut(), TS_USER_THREAD);
    // A failure here is returned to the caller directly. After AsyncConnect has been called, the
    // outcome arrives through OnConnectIndication instead.
    RV_ASSERT_RETURN(RV_SUCCEEDED(rv), rv);
    CTimeValueWrapper timeout(kConnectTimeoutSeconds);
    m_connector->AsyncConnect(this, address, &timeout, std::string(), nullptr);
    return RV_OK;
}

void CHttpClient::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id)
{
    RV_ASSERT(static_cast<IAcceptorConnectorId*>(m_connector.Get()) == id);
    RV_ASSERT(!m_transport);
    // The indication hands over the transport's first reference.
    CSmartPointer<ITransport> connected(transport);
    int rv = result;
    if (rv != RV_OK) {
        RV_LOG_WARN_THIS("reason=" << rv);
    } else if (transport != nullptr) {
        rv = transport->OpenWithSink(static_cast<CHttpBase*>(this));
        if (RV_SUCCEEDED(rv)) {
            // Kept only once the transport has accepted its sink. If opening fails, m_transport
            // stays null, SendData refuses to run, and the local pointer lets the transport go on
            // return.
            m_transport = transport;
            // Turns off the delay TCP applies to small writes, so a short head or body is not held
            // back waiting for an acknowledgement.
            int noDelay = 1;
            m_transport->SetOption(TP_OPT_TRANSPORT_TCP_NODELAY, &noDelay);
        }
    }
    IHttpClientSink* sink = ClientSink();
    RV_ASSERT_RETURN_VOID(sink);
    // Comes last because the sink may send, close or reopen from inside this call, and no member
    // may be relied on afterwards.
    sink->OnConnect(rv, this);
}

int CHttpClient::SendData(CDataPackage& body)
{
    RV_ASSERT_RETURN(m_transport, RV_ERROR_NOT_INITIALIZED);
    // The test for an empty m_sentBody matters for ResendRequest: its package points into that
    // very string, which must not be assigned from itself. The copy is made only for a body that
    // goes with a head, not for body bytes sent later.
    if (m_needSendHead && body.GetPackageLength() > 0 && m_sentBody.empty()) {
        // Kept to go again behind a fresh head (redirects, authentication).
        m_sentBody = body.FlattenPackage();
    }
    return SendMessage_i(m_requestHeader, body);
}

int CHttpClient::ResendRequest()
{
    const DWORD size = static_cast<DWORD>(m_sentBody.size());
    // The package borrows the bytes of m_sentBody without freeing them, so the string must not
    // change while the package is in use. With no kept body the size is 0 and only a head is sent
    // again.
    CDataPackage body(size, m_sentBody.data(), CDataPackage::DONT_DELETE, size);
    return SendData(body);
}

int CHttpClient::ParserHttpProtocol_t(CDataPackage& data)
{
    // The parser has to be cleared before the finished test below; otherwise the new answer would
    // be taken for the old one and never read.
    if (m_responseFinished) {
        // A new answer on this connection is a new request's: a redirect
        // always goes on over a new one.
        m_responseFinished = FALSE;
        m_redirects = 0;
        m_parser.Clear();
    }
    // The message is complete, so the bytes in data belong to something behind it and are left
    // unread.
    if (m_parser.IsFinished()) {
        return RV_OK;
    }
    if (m_isAuthing) {
        // A late answer to the challenge is awaited: the rest of it is not read again.
        return RV_ERROR_PARTIAL_DATA;
    }
    const int rv = m_parser.Analyse(data);
    const int status = m_responseHeader.GetStatus();
    const BOOL whole = m_parser.IsFinished();
    // An answer to CONNECT is read to its head only: the body of a refusal
    // may still be on its way, and its connection cannot carry the retry.
    const BOOL bodyRead = whole && m_requestHeader.GetMethod() != CHttpAtomList::Connect;
    // HaveAllHeaders is needed because the status is known from the first line, before the field
    // with the challenge has arrived. FALSE marks the challenge as not read whole, so this
    // connection will not carry the retry.
    if (rv == RV_ERROR_PARTIAL_DATA && status == 407 && m_responseHeader.HaveAllHeaders()) {
        // Its head names the challenge; the body is not waited for.
        return Authenticate(FALSE);
    }
    // Partial data leaves here too: nothing is decided until the parser returns RV_OK, apart from
    // the 407 case above.
    if (rv != RV_OK) {
        return rv;
    }
    // Has to come before the switch, where 200 would hand over parsed content; after CONNECT the
    // bytes left in data are the tunnel's own.
    if (status == 200 && m_requestHeader.GetMethod() == CHttpAtomList::Connect) {
        return DeliverTunnelStart(data);
    }
    switch (status) {
    case 101:
    case 200:
    case 206:
        return Deliver();
    case 301:
    case 302:
    case 307:
        return Redirect(status, data);
    case 401:
        RV_LOG_INFO_THIS("status=" << status);
        // Retried on this connection only once its body was read.
        return whole ? Authenticate(bodyRead) : RV_ERROR_PARTIAL_DATA;
    case 407:
        // Unlike 401, this does not wait for the rest of the body: bodyRead tells Authenticate
        // whether the connection can be used again.
        return Authenticate(bodyRead);
    case 501:
    case 502:
    case 503:
    case 505:
        RV_LOG_WARN_THIS("status=" << status << ", text=" << HttpTextForLog(m_responseHeader.GetStatusText()));
        // Uses up the remaining credential attempts, since these answers end the exchange.
        m_authRetriesLeft = 0;
        return Deliver();
    default:
        RV_LOG_WARN_THIS("unhandled status=" << status
                                             << ", text=" << HttpTextForLog(m_responseHeader.GetStatusText()));
        return Deliver();
    }
}

int CHttpClient::Deliver()
{
    CDataPackage* body = nullptr;
    const int rv = m_parser.GetContent(body);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // An answer without a body still reaches the sink, as an empty package, so the sink hears of
    // every delivered answer and can read its status.
    CDataPackage empty(0, nullptr, 0, 0);
    IHttpClientSink* sink = ClientSink();
    if (sink != nullptr) {
        sink->OnReceive(body != nullptr ? *body : empty, this);
    } else {
        RV_ASSERT(m_sink);
    }
    if (body != nullptr) {
        // The package is owned here and ends with the callback, so the sink must not hold on to
        // it.
        body->DestroyPackage();
    }
    return RV_OK;
}

int CHttpClient::DeliverTunnelStart(CDataPackage& behindHead)
{
    IHttpClientSink* sink = ClientSink();
    RV_ASSERT_RETURN(sink, RV_OK);
    sink->OnReceive(behindHead, this);
    // Handed on once: not again as bytes behind the message.
    behindHead.AdvancePackageReadPtr(behindHead.GetPackageLength());
    return RV_OK;
}

int CHttpClient::Redirect(int status, CDataPackage& behindHead)
{
    // A proxy that redirects a tunnel refuses it: the tunnel is not moved.
    if (m_requestHeader.GetMethod() == CHttpAtomList::Connect) {
        return Deliver();
    }
    std::string location;
    m_responseHeader.GetHeader(CHttpAtomList::Location, location);
    CSmartPointer<CHttpUrl> next = RedirectTarget(location);
    if (!next) {
        // The answer is the caller's, a failed try with its status: going
        // on to a broken address would never end.
        RV_LOG_WARN_THIS("redirect not followed, status=" << status << ", location=" << AddressForLog(location));
        return Deliver();
    }
    // Counts before comparing: redirects one to five are followed, and the sixth makes 6 > 5 and
    // goes to the sink as the answer.
    if (++m_redirects > kMaxRedirects) {
        RV_LOG_WARN_THIS("too many redirects, status=" << status);
        return Deliver();
    }
    RV_LOG_INFO_THIS("redirect to " << AddressForLog(next->GetAsciiSpec()));
    // Compared before the next line replaces m_url, which still names the old server here.
    const bool sameServer = m_url->IsSameServer(*next.Get());
    m_url = next;

    // The redirect's own body, and whatever came behind it on the
    // connection left, is no part of the answer.
    CDataPackage* held = TakeHeldBody();
    if (held != nullptr) {
        held->DestroyPackage();
    }
    behindHead.AdvancePackageReadPtr(behindHead.GetPackageLength());
    DropConnection();
    // If this stayed set, ParserHttpProtocol_t would take the next answer for a new request's and
    // reset m_redirects, and a redirect loop would never reach its limit.
    m_responseFinished = FALSE;
    m_parser.Clear();
    if (!sameServer) {
        ForgetServerCredentials();
    }
    // Host and the request target are rebuilt from the new m_url. The method is left alone, so a
    // POST stays a POST after 301 and 302 as well.
    m_requestHeader.SetHeader(CHttpAtomList::Host, m_url->GetNameAndPort(FALSE), TRUE);
    m_requestHeader.SetRequestURI(RequestTarget());
    m_needSendHead = TRUE;
    // The qualified name skips any override in a derived class. Passing the present sink marks
    // this as a reopen, and the sink hears OnConnect again.
    return CHttpClient::AsyncOpen(ClientSink());
}

CSmartPointer<CHttpUrl> CHttpClient::RedirectTarget(const std::string& location)
{
    const size_t start = location.find_first_not_of(" \t");
    if (start == std::string::npos) {
        return nullptr;
    }
    // Trims blanks at both ends. For " /a " start is 1 and the last other character is at 2, so
    // the length is 2 + 1 - 1 = 2, giving "/a".
    const std::string reference = location.substr(start, location.find_last_not_of(" \t") + 1 - start);
    // A path or any relative reference is read at the address asked.
    const std::string address = ResolveUrlReference(m_url->GetAsciiSpec(), reference);
    CSmartPointer<CHttpUrl> next(new (std::nothrow) CHttpUrl());
    // The order counts: the scheme can be read only after Initialize has succeeded. A "file"
    // address is refused because it names no server to connect to.
    if (!next || address.empty() || !next->Initialize(address) || next->GetScheme() == CHttpUrl::s_schemeFile) {
        return nullptr;
    }
    return next;
}

// Unlike Close_t, leaves the sink, the parser and the redirect count alone, so the same request
// can go on over a new connection.
void CHttpClient::DropConnection()
{
    if (m_connector) {
        m_connector->CancelConnect();
        m_connector = nullptr;
    }
    if (m_transport) {
        m_transport->Disconnect(0);
        m_transport = nullptr;
    }
}

CDataPackage* CHttpClient::TakeHeldBody()
{
    if (!m_parser.HaveRecvData()) {
        return nullptr;
    }
    const BOOL partCallback = m_parser.GetPartCallback();
    // Part delivery is turned on for this one call so that GetContent gives out a body that has
    // not ended, then put back to the caller's setting. If GetContent provides nothing, body stays
    // null.
    m_parser.SetPartCallback(TRUE);
    CDataPackage* body = nullptr;
    m_parser.GetContent(body);
    m_parser.SetPartCallback(partCallback);
    return body;
}

void CHttpClient::DeliverHeldBody()
{
    CDataPackage* body = TakeHeldBody();
    IHttpClientSink* sink = ClientSink();
    if (body != nullptr && sink != nullptr) {
        sink->OnReceive(*body, this);
    }
    // Destroyed even when there is no sink to receive it.
    if (body != nullptr) {
        body->DestroyPackage();
    }
}

void CHttpClient::OnDisconnect(int reason, ITransport* transport)
{
    if (m_proxyInfo && m_firstTryWithoutUserName && m_authenticator &&
        m_authenticator->AllowFirstTryWithoutUserName()) {
        RV_LOG_WARN_THIS("NTLM again!");
        RV_ASSERT(!m_isAuthing);
        // Cleared before reopening, so this second attempt happens at most once. If the reopen
        // fails, the disconnect is handled below like any other.
        m_firstTryWithoutUserName = FALSE;
        m_authenticator = nullptr;
        SetAuthorizationField("");
        if (DoAuthorizationOpen_i() == RV_OK) {
            return;
        }
    }
    if (m_isAuthing) {
        RV_LOG_WARN_THIS("dialog auth, don't callback OnDisconnect().");
        // The connection goes but the sink stays, so the late answer in OnObserve can continue the
        // request. The sink is not told of a disconnect.
        DropConnection();
        return;
    }
    // A body that ran until now goes first; a sink that closes us meanwhile
    // hears nothing more.
    if (m_parser.HaveRecvData()) {
        DeliverHeldBody();
        // The sink was set before the delivery or not at all; null here covers a sink that called
        // Disconnect inside its callback.
        if (m_sink == nullptr) {
            Close_t(reason);
            return;
        }
    }
    CHttpBase::OnDisconnect(reason, transport);
}

int CHttpClient::Close_t(int reason)
{
    m_redirects = 0;
    if (m_connector) {
        m_connector->CancelConnect();
        m_connector = nullptr;
    }
    if (m_parser.HaveRecvData()) {
        DeliverHeldBody();
    }
    // Credentials may still be awaited for this client; the getter is told to stop before the base
    // closes. There may be no getter installed.
    if (IGetAuthInfo* getter = CProxyManager::Instance()->GetHttpAuthInfoGetter()) {
        getter->InterruptGetAuthInfoBlocked(this);
    }
    return CHttpBase::Close_t(reason);
}

int CHttpClient::TransferTransport(ITransport*& out, BOOL detach)
{
    out = m_transport.Get();
    if (out != nullptr) {
        // The caller's reference is taken before m_transport gives up its own; the other way
        // round, the transport could be gone before the caller gets it.
        out->AddReference();
    }
    m_transport = nullptr;
    if (detach) {
        m_sink = nullptr;
        // Drops any held body state with the parser, so that a later Close_t has nothing left to
        // deliver.
        m_parser.Clear();
    }
    return RV_OK;
}

BOOL CHttpClient::IsTransportAlive()
{
    bool alive = false;
    // Alive starts as false and counts only if the option could be read, so a missing transport or
    // a failed query reports FALSE.
    return m_transport && RV_SUCCEEDED(m_transport->GetOption(TP_OPT_TRANSPORT_ALIVE, &alive)) && alive;
}

int CHttpClient::GetSPN(std::string& out)
{
    out = "HTTP/" + (m_proxyInfo ? m_proxyInfo->GetHostName() : m_url->GetHostName());
    return RV_OK;
}
