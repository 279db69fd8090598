// One WebSocket link seen as a transport. A client opens it itself (an HTTP
// Upgrade to a "ws://" address, then the upgraded connection); the acceptor
// wraps a connection it upgraded. Either way it sends the owner's data as
// messages cut into frames, reassembles the messages it receives, answers
// pings, pings a quiet link and gives it up after a long silence. The owner
// hears that a client link opened from OnSend.
//
// Lives on the thread that made it: the lower connection and the timers
// call back there, nothing is locked. Reference counted; the last release
// deletes it from that thread's next timer pass, so an owner may release it
// inside a callback.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "http/http_upgrade.h"
#include "http/web_socket_frame.h"
#include "net/transport/transport.h"

// Option codes of the WebSocket transport.
enum : unsigned int {
    WS_OPT_FRAGMENT_SIZE = 401,  // DWORD: largest payload of one sent frame
    WS_OPT_MASK_OUTPUT = 402,    // BYTE: mask the frames this side sends
    WS_OPT_BINARY = 403,         // BYTE: SendData sends binary messages
    WS_OPT_PING_PERIOD = 404,    // int seconds, set only: the keep-alive timer
};

class CWebSocketTransport : public ITransport,
                            public ITransportSink,
                            public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>,
                            public CTimerWrapperSink,
                            public IHttpUpgradeSink
{
public:
    enum State { STATE_CONNECTING = 0, STATE_OPEN = 1, STATE_CLOSED_HERE = 2, STATE_CLOSED_THERE = 3 };
    static constexpr DWORD kDefaultFragmentSize = 16364;
    // Largest message accepted, fragments together.
    static constexpr DWORD kMaxMessageSize = 16 * 1024 * 1024;

    // When the keep-alive pings and when it gives up, in milliseconds.
    struct KeepAlive
    {
        DWORD pingAfterSendMs = 15000;
        DWORD pingAfterRecvMs = 60000;
        DWORD silenceMs = 120000;
    };

    // Client side: masked frames, opened by ConnectWS.
    CWebSocketTransport();
    // Server side: takes an upgraded connection and opens it; unmasked
    // frames. cookie and extensions come from the upgrade request.
    CWebSocketTransport(ITransport* pTransport, const std::string& cookie, const std::string& extensions);
    ~CWebSocketTransport() override;
    CWebSocketTransport(const CWebSocketTransport&) = delete;
    CWebSocketTransport& operator=(const CWebSocketTransport&) = delete;

    uint32_t AddReference() override { return CReferenceControlTimerDeleteT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlTimerDeleteT::ReleaseReference(); }

    // 0 when the handshake's connect started; 10001 while an earlier
    // handshake object lives, for a refused address; else the HTTP code.
    int ConnectWS(const std::string& url);

    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    // One message; 10013 without a lower connection or behind a pending send.
    int SendData(CDataPackage& data) override;
    int SendBinaryData(CDataPackage& data);
    int SendUTF8(const std::string& strData);
    int SetOption(unsigned int code, void* value) override;
    int GetOption(unsigned int code, void* value) override;
    // Sends a close frame with reason as its code and forgets the sink.
    int Disconnect(int reason) override;

    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    void OnTimer(CTimerWrapper* timer) override;
    void OnUpgrade(int result, ITransport* pTransport) override;

    const std::string& GetCookie() const { return m_cookie; }
    const std::string& GetExtensions() const { return m_extensions; }
    // Tests shorten the keep-alive.
    void SetKeepAlive(const KeepAlive& keepAlive) { m_keepAlive = keepAlive; }

private:
    int SendPayload(CDataPackage& data, unsigned char binary);
    int SendFrame(CWebSocketFrame& frame);
    void SendPing();
    // Carries the ping's payload back (may be null).
    void SendPong(CDataPackage* payload);
    // A close frame; the lower connection closes once it went out.
    void SendDisconnect(int code, const std::string& strReason);
    void DropTransport(int code);
    // Handles one decoded frame; false when the link went down with it.
    bool HandleFrame();
    void Deliver(CDataPackage* payload);
    // The link left the open state: the owner hears reason.
    void Closed(State state, int reason);
    void CloseLower();

    CSmartPointer<ITransport> m_transport;
    ITransportSink* m_sink = nullptr;
    std::string m_cookie;
    std::string m_extensions;
    CWebSocketFrame m_recv_frame;
    CDataPackage* m_waiting_data = nullptr;
    CDataPackage* m_send_pending = nullptr;
    int m_state = STATE_CONNECTING;
    BYTE m_mask_output = 0;
    DWORD m_fragment_size = kDefaultFragmentSize;
    DWORD m_last_recv_tick = 0;
    DWORD m_last_send_tick = 0;
    CTimerWrapper m_ping_timer;
    CTimerWrapper m_upgrade_timer;
    BYTE m_binary = 0;
    CHttpUpgrade* m_upgrade = nullptr;
    // A close frame was sent: the lower connection goes once it is out.
    bool m_closeSent = false;
    KeepAlive m_keepAlive;
};
