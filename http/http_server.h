// The server side of one accepted HTTP/1.1 connection: every request that
// arrives is parsed and its body handed to the owner's sink; what the owner
// sends becomes a response (head and body). The owner reads the request's
// line and fields, and sets the response's status and fields, through the
// operations of IHttpServer.
//
// Made by the HTTP acceptor, one per connection; lives on the thread the
// connection's callbacks come on, nothing locked. Reference counted on its
// CHttpBase count; the last release deletes it from that thread's next
// timer pass.
#pragma once

#include <string>

#include "base/data_package.h"
#include "http/http_base.h"
#include "http/http_parser.h"
#include "net/net_address.h"
#include "net/transport/transport.h"

enum : unsigned int {
    // CNetAddress, get only: the socket's peer (so is 1005 on a server).
    HTTP_OPT_SOCKET_PEER_ADDR = 1029,
};

class IHttpServer : public ITransport
{
public:
    // 10011 for an empty name.
    virtual int SetOrAddResponseHeader(const std::string& name, const std::string& value, BOOL merge) = 0;
    virtual int SetResponseStatus(unsigned int code, const std::string& text) = 0;
    // 10001 when the request has none.
    virtual int GetRequestMethod(std::string& out) = 0;
    // 10001 when the request has no such field; 10011 for an empty name.
    virtual int GetRequestHeader(const std::string& name, std::string& value) = 0;
    virtual int GetRequestPath(std::string& out) = 0;
    // From a multipart/form-data body: the part named fieldName; its file
    // name without any folder part (left alone for a plain field) and its
    // bytes. 10001 when the body holds no such part.
    virtual int GetUploadFileInfo(CDataPackage& body, const std::string& fieldName, std::string& fileName,
                                  std::string& content) = 0;
    // The accepted connection, no reference added; null once detached.
    virtual ITransport* GetTcpTransport() = 0;
    // Queues body bytes for Response.
    virtual int PrepareResponse(CDataPackage& body) = 0;
    virtual int Response() = 0;
};

class CHttpServer : public IHttpServer, public CHttpBase
{
public:
    // Takes transport (one reference) and reads its peer.
    explicit CHttpServer(ITransport* transport);
    ~CHttpServer() override;

    uint32_t AddReference() override { return CHttpBase::AddReference(); }
    uint32_t ReleaseReference() override { return CHttpBase::ReleaseReference(); }

    // The first call opens the connection; later ones only swap the sink.
    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    // One whole response, or body bytes only once a head went out under
    // option 313.
    int SendData(CDataPackage& body) override;
    int SetOption(unsigned int code, void* value) override;
    int GetOption(unsigned int code, void* value) override;
    int Disconnect(int reason) override;

    int SetOrAddResponseHeader(const std::string& name, const std::string& value, BOOL merge) override;
    int SetResponseStatus(unsigned int code, const std::string& text) override;
    int GetRequestMethod(std::string& out) override;
    int GetRequestHeader(const std::string& name, std::string& value) override;
    int GetRequestPath(std::string& out) override;
    int GetUploadFileInfo(CDataPackage& body, const std::string& fieldName, std::string& fileName,
                          std::string& content) override;
    ITransport* GetTcpTransport() override { return m_transport.Get(); }
    int PrepareResponse(CDataPackage& body) override;
    int Response() override;

    // Lets the connection go without closing it (it became a WebSocket).
    void DetachTransport();

    int Close_t(int reason) override;

protected:
    int ParserHttpProtocol_t(CDataPackage& data) override;

private:
    CHttpParserT<CHttpRequestHeaderMgr, CHttpServer> m_parserRequest;
    CDataPackage* m_pendingResponse = nullptr;
    BOOL m_opened = FALSE;
    CNetAddress m_peerAddress;
};
