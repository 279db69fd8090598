// A WebSocket client transport for the command-channel tests, until the
// HTTP stack has its own: a TCP connection, an RFC 6455 upgrade, masked
// text messages out, whole messages (fragments joined) in, a pong for each
// ping, and a close answered and reported once as OnDisconnect(1000).
// Reports like the real one: OnSend when the upgrade is done, OnDisconnect
// when it fails or the link goes. One thread, the one that made it.
#pragma once

#include <string>

#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "http/web_socket_frame.h"
#include "net/acceptor_connector_id.h"
#include "net/connector/connector.h"
#include "net/transport/transport.h"

class CWebSocketTestTransport : public ITransport,
                                public ITransportSink,
                                public IAcceptorConnectorSink,
                                public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    // The command channel's transport maker: connects to a "ws://" URL.
    static int Make(ITransport*& out, const std::string& url);

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    int SendData(CDataPackage& data) override;
    int SetOption(unsigned int code, void* arg) override;
    int GetOption(unsigned int code, void* arg) override;
    int Disconnect(int reason) override;

    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

private:
    CWebSocketTestTransport(std::string host, std::string path);
    ~CWebSocketTestTransport() override;

    int Start(unsigned short port);
    void ReadHandshake(CDataPackage& data);
    void ReadFrames(CDataPackage& data);
    void SendFrame(unsigned char opcode, CDataPackage* payload);
    void Lost(int reason);

    const std::string m_host;
    const std::string m_path;
    CSmartPointer<IConnector> m_connector;
    CSmartPointer<ITransport> m_lower;
    ITransportSink* m_sink = nullptr;
    bool m_open = false;
    std::string m_head;
    std::string m_message;
    CWebSocketFrame m_decoder;
};
