/*
 * Accepts TCP connections and passes them to the sink as HTTP servers or WebSocket transports.
 * Without the WebSocket flag a server goes to the sink at once. With it, the server waits in a
 * table with a deadline, and this object is its sink until the first request shows which kind it
 * is. OnReceive then takes it out and hands it on; OnDisconnect and the timer remove those that
 * never get that far. The table owns one reference to each server in it, and the mutex guards the
 * table.
 */
#include "http/http_acceptor.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/endian_convertor.h"
#include "base/log_wrapper.h"
#include "base/util_api.h"
#include "http/http_manager.h"
#include "http/http_server.h"
#include "http/web_socket_key.h"
#include "http/web_socket_transport.h"
#include "net/tp_mgr.h"

namespace {

using CTableLock = CLockObjT<CRecursiveMutexWrapper>;

// The size of an MD5 digest, and also of the block hashed for it: two 4-byte numbers and 8 bytes
// of body.
constexpr size_t kOldAnswerSize = 16;

// The call's result is dropped, so callers treat a missing header and an empty one alike.
std::string Field(IHttpServer* server, const char* name)
{
    std::string value;
    server->GetRequestHeader(name, value);
    return value;
}

}  // namespace

CHttpAcceptor::CHttpAcceptor(unsigned int flags, ThreadStrategy strategy)
    : m_flagAcceptor(flags), m_threadStrategy(strategy)
{
}

CHttpAcceptor::~CHttpAcceptor()
{
    // New connections are stopped first, then the sweep, and the table is emptied last, when
    // neither should touch it again.
    StopListen(0);
    m_idleTimer.Cancel();
    CTableLock lock(m_mutex);
    // The kept servers must not call back into a deleted acceptor.
    for (const auto& entry : m_connections) {
        entry.first->OpenWithSink(nullptr);
        entry.first->ReleaseReference();
    }
    m_connections.clear();
}

int CHttpAcceptor::StartListen(IHttpAcceptorSink* sink, const CNetAddress& address, LBStrategy lbStrategy)
{
    RV_ASSERT(!m_acceptorTcp);
    RV_ASSERT_RETURN(sink, RV_ERROR_INVALID_ARG);
    RV_ASSERT(!m_sink);
    // Set before listening starts, since OnConnectIndication needs it for the first connection.
    m_sink = sink;
    m_acceptorTcp = nullptr;
    int rv = CTPMgr::Instance()->Listen(CT_TCP, m_acceptorTcp.ParaOut(), m_threadStrategy, lbStrategy);
    if (RV_SUCCEEDED(rv)) {
        rv = m_acceptorTcp->StartListen(this, address);
    }
    if (RV_FAILED(rv)) {
        // Clears the sink and the acceptor again, so that a later StartListen passes its checks.
        StopListen(rv);
        return rv;
    }
    m_idleTimer.Schedule(this, CTimeValueWrapper(kSweepSeconds), 0);
    return RV_OK;
}

int CHttpAcceptor::StopListen(int reason)
{
    int rv = RV_OK;
    if (m_acceptorTcp) {
        rv = m_acceptorTcp->StopListen(reason);
        m_acceptorTcp = nullptr;
    }
    // Servers still in the table stay there. If one of them gets its request now, OnReceive sees
    // the null sink and drops it.
    m_sink = nullptr;
    return rv;
}

int CHttpAcceptor::SetOption(unsigned int /*code*/, void* /*value*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

void CHttpAcceptor::OnConnectIndication(int reason, ITransport* transport, IAcceptorConnectorId* id)
{
    RV_ASSERT(RV_SUCCEEDED(reason));
    RV_ASSERT(id == static_cast<IAcceptorConnectorId*>(m_acceptorTcp.Get()));
    RV_ASSERT_RETURN_VOID(transport);
    CSmartPointer<CHttpServer> server(new (std::nothrow) CHttpServer(transport));
    RV_ASSERT_RETURN_VOID(server);
    RV_ASSERT_RETURN_VOID(m_sink);
    if ((m_flagAcceptor & CHttpManager::FLAG_WEBSOCKET) == 0) {
        // No request has been read yet, hence the null package.
        m_sink->OnServerConnect(server.Get(), nullptr);
        return;
    }
    server->OpenWithSink(this);
    CTableLock lock(m_mutex);
    IHttpServer* kept = server.Get();
    // This reference is the table's own; the smart pointer gives up its one when the method ends.
    kept->AddReference();
    // The deadline is in seconds of wall-clock time, the same clock OnTimer reads.
    m_connections[kept] = static_cast<long long>(time(nullptr)) + kFirstRequestSeconds;
}

void CHttpAcceptor::OnReceive(CDataPackage& data, ITransport* transport)
{
    RV_ASSERT_RETURN_VOID(transport);
    CTableLock lock(m_mutex);
    IHttpServer* server = static_cast<IHttpServer*>(transport);
    // The pointer is just compared here, not followed: the sweep may already have released this
    // server.
    if (m_connections.find(server) == m_connections.end()) {
        RV_LOG_INFO_THIS("conn have remove,pHttpSvr=" << static_cast<void*>(server));
        return;
    }
    // Forget gives back the table's reference, which may be the last. This one keeps the server
    // alive until the method ends.
    CSmartPointer<IHttpServer> keep(server);
    Forget(server);
    if (m_sink == nullptr) {
        // Listening stopped meanwhile: nobody takes it.
        return;
    }
    if (!IsWebSocket(server)) {
        // From here on the server belongs to the sink's owner, so its events must stop coming to
        // this object. The data received with the request goes along.
        server->OpenWithSink(nullptr);
        m_sink->OnServerConnect(server, &data);
        return;
    }
    // Every failure inside has already sent its answer; the server is let go with `keep`.
    if (RV_FAILED(WebSocketHandShake(data, server))) {
        return;
    }
    CSmartPointer<CWebSocketTransport> webSocket(new (std::nothrow) CWebSocketTransport(
        server->GetTcpTransport(), Field(server, "cookie"), Field(server, "sec-websocket-extensions")));
    // The TCP connection now serves the WebSocket, so the HTTP server has to let go of it before
    // it is released.
    static_cast<CHttpServer*>(server)->DetachTransport();
    if (webSocket) {
        m_sink->OnWebSocketConnect(webSocket.Get());
    }
}

bool CHttpAcceptor::Forget(IHttpServer* server)
{
    const auto entry = m_connections.find(server);
    if (entry == m_connections.end()) {
        return false;
    }
    // Erased before the release, which may delete the server. Callers hold the mutex, and one that
    // uses the server afterwards needs its own reference.
    m_connections.erase(entry);
    server->ReleaseReference();
    return true;
}

BOOL CHttpAcceptor::IsWebSocket(IHttpServer* server)
{
    std::string method;
    if (RV_FAILED(server->GetRequestMethod(method)) || strcasecmp(method.c_str(), "get") != 0) {
        return FALSE;
    }
    return strcasecmp(Field(server, "Upgrade").c_str(), "websocket") == 0;
}

BOOL CHttpAcceptor::IsAllowOrigin(const std::string& /*origin*/)
{
    return TRUE;
}

int CHttpAcceptor::WebSocketHandShake(CDataPackage& body, IHttpServer* server)
{
    // Sending this sends the response head with no body.
    CDataPackage empty(0, nullptr, 0, 0);
    std::string location = "ws://";
    const std::string host = Field(server, "host");
    if (host.empty()) {
        server->SendData(empty);
        return RV_ERROR_FAILURE;
    }
    std::string path;
    server->GetRequestPath(path);
    location += host + path;

    std::string key;
    // The presence of this header chooses between the two handshakes. The older one, with two
    // keys, has no version of its own here and keeps 7, which leads it to the "origin" header
    // below.
    const bool rfc = RV_SUCCEEDED(server->GetRequestHeader("sec-websocket-key", key));
    long version = 7;
    std::string key1;
    std::string key2;
    if (rfc) {
        // An empty key, or a version that is missing or not a number, comes out as 0 and is
        // refused.
        version = key.empty() ? 0 : std::atol(Field(server, "sec-websocket-version").c_str());
        if (version <= 0) {
            server->SendData(empty);
            return RV_ERROR_FAILURE;
        }
    } else {
        key1 = Field(server, "sec-websocket-key1");
        key2 = Field(server, "sec-websocket-key2");
        if (key1.empty() || key2.empty()) {
            server->SendData(empty);
            return RV_ERROR_FAILURE;
        }
    }
    std::string origin;
    // Version 8 names its origin header differently from 7 and 13. Any other version gets a 426
    // that lists versions the client can retry with.
    if (version == 8) {
        origin = Field(server, "sec-websocket-origin");
    } else if (version == 7 || version == 13) {
        origin = Field(server, "origin");
    } else {
        server->SetResponseStatus(426, "Upgrade Required");
        server->SetOrAddResponseHeader("Sec-WebSocket-Version", "13, 8", TRUE);
        server->SendData(empty);
        return RV_ERROR_FAILURE;
    }
    if (!IsAllowOrigin(origin)) {
        server->SendData(empty);
        return RV_ERROR_FAILURE;
    }
    const std::string protocol = Field(server, "sec-websocket-protocol");
    server->SetResponseStatus(101, "Switching Protocols");
    server->SetOrAddResponseHeader("Upgrade", "websocket", TRUE);
    server->SetOrAddResponseHeader("Connection", "Upgrade", TRUE);
    if (rfc) {
        // The newer handshake is proved by a header alone, so the body stays empty.
        std::string accept;
        GetResponseKey(key, accept);
        server->SetOrAddResponseHeader("Sec-WebSocket-Accept", accept, TRUE);
        server->SendData(empty);
        return RV_OK;
    }
    server->SetOrAddResponseHeader("Sec-WebSocket-Origin", origin, TRUE);
    server->SetOrAddResponseHeader("Sec-WebSocket-Location", location, TRUE);
    if (!protocol.empty()) {
        server->SetOrAddResponseHeader("Sec-websocket-Protocol", protocol, TRUE);
    }
    BYTE answer[kOldAnswerSize] = {};
    GetResponseKey(key1, key2, body.FlattenPackage(), answer);
    // The package refers to a local array, so it must not try to free it.
    CDataPackage answerBody(kOldAnswerSize, reinterpret_cast<const char*>(answer), CDataPackage::DONT_DELETE,
                            kOldAnswerSize);
    server->SendData(answerBody);
    return RV_OK;
}

void CHttpAcceptor::GetResponseKey(const std::string& key, std::string& accept)
{
    accept = WebSocketKey::AcceptFor(key);
}

void CHttpAcceptor::GetNumberSpace(const std::string& key, unsigned int& number, unsigned int& spaces)
{
    // Any number of digits: the value wraps, only its low 32 bits count.
    uint64_t value = 0;
    spaces = 0;
    for (const char c : key) {
        // Digits are joined across whatever stands between them: "1a2 3" gives the number 123 and
        // one space.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++spaces;
        }
    }
    number = static_cast<unsigned int>(value);
}

void CHttpAcceptor::GetResponseKey(const std::string& key1, const std::string& key2, const std::string& body,
                                   BYTE* answer)
{
    // The last 8 bytes of the hashed block come from the body.
    if (body.length() < 8) {
        RV_ASSERT_FAILED("strData.length() >=8");
        return;
    }
    unsigned int number1 = 0;
    unsigned int number2 = 0;
    unsigned int spaces1 = 0;
    unsigned int spaces2 = 0;
    GetNumberSpace(key1, number1, spaces1);
    GetNumberSpace(key2, number2, spaces2);
    // The counts of spaces are divisors, so zero must be turned away before the division.
    if (spaces1 == 0 || spaces2 == 0) {
        RV_ASSERT_FAILED("dwSpace1 && dwSpace2");
        return;
    }
    // The key "12 3 4" holds 1234 and two spaces, which gives 617.
    const unsigned int quotients[] = {number1 / spaces1, number2 / spaces2};
    BYTE block[kOldAnswerSize];
    for (int i = 0; i < 2; ++i) {
        // The quotients go in big-endian order at bytes 0 and 4, and the body's 8 bytes follow at
        // 8, which fills the block.
        CBigEndianConvertor::Swap4(&quotients[i], block + 4 * i);
    }
    std::memcpy(block + 8, body.data(), 8);
    CUtilAPI::MD5(block, kOldAnswerSize, answer);
}

void CHttpAcceptor::OnSend(ITransport* /*transport*/)
{
    RV_ASSERT_FAILED("FALSE");
}

void CHttpAcceptor::OnDisconnect(int /*reason*/, ITransport* transport)
{
    RV_ASSERT_RETURN_VOID(transport);
    CTableLock lock(m_mutex);
    // Not finding it is normal: OnReceive or the sweep may have taken it out before.
    if (!Forget(static_cast<IHttpServer*>(transport))) {
        RV_LOG_INFO_THIS("HAVE NO tranpsort=" << static_cast<void*>(transport));
    }
}

void CHttpAcceptor::OnTimer(CTimerWrapper* /*timer*/)
{
    CTableLock lock(m_mutex);
    const long long now = static_cast<long long>(time(nullptr));
    for (auto entry = m_connections.begin(); entry != m_connections.end();) {
        // A server is kept while its deadline lies ahead; one whose deadline is this very second
        // goes.
        if (entry->second > now) {
            ++entry;
            continue;
        }
        // The pointer is copied out first, since erasing destroys the entry; erase returns the
        // next position, so the loop can go on.
        IHttpServer* server = entry->first;
        entry = m_connections.erase(entry);
        server->ReleaseReference();
    }
}
