// The client's WebSocket opening handshake: an HTTP Upgrade request to a
// "ws://" address over a plain HTTP client, whose connection it hands over
// once the server answered 101 with the right Sec-WebSocket-Accept. Bytes
// the server sent behind its 101 go on to the connection's new sink as if
// they had just arrived.
//
// Lives on the thread that starts it; owned by the transport it works for,
// which deletes it outside its callbacks.
#pragma once

#include <string>

#include "base/smart_pointer.h"
#include "http/http_client.h"
#include "http/http_url.h"

class IHttpUpgradeSink
{
public:
    // 0 with the upgraded connection (the sink's to open), or a failure
    // code with null.
    virtual void OnUpgrade(int result, ITransport* transport) = 0;

protected:
    ~IHttpUpgradeSink() = default;
};

class CHttpUpgrade : public IHttpClientSink
{
public:
    CHttpUpgrade() = default;
    ~CHttpUpgrade() override;
    CHttpUpgrade(const CHttpUpgrade&) = delete;
    CHttpUpgrade& operator=(const CHttpUpgrade&) = delete;

    // "ws://host[:port]/path", or an address without a scheme; 10001 for
    // any other scheme or an address that does not parse, else the
    // factory's or the connect's code.
    int Upgrade(const std::string& url, IHttpUpgradeSink* sink);

    void OnConnect(int result, IHttpClient* client) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

private:
    bool IsUpgradeAnswer();
    void Fail();

    CSmartPointer<IHttpClient> m_client;
    CSmartPointer<CHttpUrl> m_url;
    IHttpUpgradeSink* m_upgrade_sink = nullptr;
    std::string m_key;
    // The connection handed over; what follows the 101 goes to its sink.
    CSmartPointer<ITransport> m_upgraded;
};
