// Listens on a TCP address and makes every accepted connection an HTTP
// server connection. In plain mode each server goes to the sink at once; in
// WebSocket mode the acceptor keeps it until its first request, answers an
// upgrade with a server-side WebSocket handshake (RFC 6455 versions 8 and
// 13, or the older two-key one) and hands the sink a WebSocket transport,
// or hands it the server with the body of any other request. A kept
// connection that completes no request within 60 to 120 seconds is dropped.
//
// Callbacks come on the thread that started listening (thread strategy 0)
// or on network threads, when the recursive lock guards the table of kept
// servers. Reference counted from zero; the last release deletes it.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/acceptor/acceptor.h"
#include "net/connection_types.h"
#include "net/net_address.h"
#include "net/transport/transport.h"

class IHttpServer;
class CHttpServer;

class IHttpAcceptorSink
{
public:
    // A server for the sink to keep (adding its reference) and open with its
    // own sink; body is the first request's (WebSocket mode) or null.
    virtual void OnServerConnect(IHttpServer* server, CDataPackage* body) = 0;
    // A new WebSocket transport the acceptor holds no reference on.
    virtual void OnWebSocketConnect(ITransport* transport) = 0;

protected:
    ~IHttpAcceptorSink() = default;
};

class IHttpAcceptor : public IReferenceControl
{
public:
    virtual int StartListen(IHttpAcceptorSink* sink, const CNetAddress& address, LBStrategy lbStrategy) = 0;
    virtual int StopListen(int reason) = 0;
    // No option: 10004.
    virtual int SetOption(unsigned int code, void* value) = 0;

protected:
    virtual ~IHttpAcceptor() = default;
};

class CHttpAcceptor : public IHttpAcceptor,
                      public CReferenceControlT<CSingleThreadMutexWrapper>,
                      public IAcceptorConnectorSink,
                      public ITransportSink,
                      public CTimerWrapperSink
{
public:
    static constexpr time_t kFirstRequestSeconds = 60;
    static constexpr long kSweepSeconds = 60;

    CHttpAcceptor(unsigned int flags, ThreadStrategy strategy);
    ~CHttpAcceptor() override;
    CHttpAcceptor(const CHttpAcceptor&) = delete;
    CHttpAcceptor& operator=(const CHttpAcceptor&) = delete;

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int StartListen(IHttpAcceptorSink* sink, const CNetAddress& address, LBStrategy lbStrategy) override;
    int StopListen(int reason) override;
    int SetOption(unsigned int code, void* value) override;

    void OnConnectIndication(int reason, ITransport* transport, IAcceptorConnectorId* id) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    void OnTimer(CTimerWrapper* timer) override;

    // The RFC 6455 answer to key.
    static void GetResponseKey(const std::string& key, std::string& accept);
    // The older handshake's 16-byte answer from its two keys and the 8 bytes
    // behind the request head; left zero for a short body or a key without
    // spaces.
    static void GetResponseKey(const std::string& key1, const std::string& key2, const std::string& body,
                               BYTE* answer);
    // The key's digits as a number (low 32 bits) and its white space count.
    static void GetNumberSpace(const std::string& key, unsigned int& number, unsigned int& spaces);

private:
    BOOL IsWebSocket(IHttpServer* server);
    int WebSocketHandShake(CDataPackage& body, IHttpServer* server);
    BOOL IsAllowOrigin(const std::string& origin);
    // Releases and forgets a kept server; false when it was not kept.
    bool Forget(IHttpServer* server);

    IHttpAcceptorSink* m_sink = nullptr;
    CSmartPointer<IAcceptor> m_acceptorTcp;
    unsigned int m_flagAcceptor;
    ThreadStrategy m_threadStrategy;
    // Guards m_connections; network threads call in with a non-zero strategy.
    CRecursiveMutexWrapper m_mutex;
    std::map<IHttpServer*, long long> m_connections;
    CTimerWrapper m_idleTimer;
};
