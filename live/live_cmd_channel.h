// The command channel: the text link over which a live player joins a
// session and receives its events. It opens a WebSocket to the session's
// connect server, sends the open request once the link is up, hands the
// server's join result and metadata frames to its sink, and sends the
// player's play and send requests.
// One thread: the owner's, which opens it and on which the transport calls
// back. The owner deletes it; deleting closes the link without a callback.
#pragma once

#include <functional>
#include <string>

#include "base/smart_pointer.h"
#include "net/transport/transport.h"
#include "live/live_cmd_frame.h"
#include "live/live_cmd_request.h"

class ILiveCmdChannelSink
{
public:
    // The session id is the channel's from now on.
    virtual void OnJoinResult(const CLiveJoinResult& result) = 0;
    virtual void OnMetadata(const CLiveMetadata& metadata) = 0;
    // The link failed to come up or was lost; said once per Connect.
    virtual void OnChannelClose(int reason) = 0;
    virtual ~ILiveCmdChannelSink() = default;
};

class CLiveCmdChannel : public ITransportSink
{
public:
    // Makes a WebSocket client transport for a "ws://" URL and starts its
    // upgrade: 0 and the transport with one reference for the caller, or
    // the failure. The players pass the HTTP factory's WebSocket client.
    using TransportMaker = std::function<int(ITransport*& out, const std::string& url)>;
    // Seconds between the transport's keep-alive checks.
    static constexpr DWORD kKeepAliveSeconds = 30;
    // The transport option that sets that period.
    static constexpr unsigned int kKeepAliveOption = 404;

    // sink is the owner's and outlives the channel.
    CLiveCmdChannel(ILiveCmdChannelSink* sink, TransportMaker maker);
    ~CLiveCmdChannel() override;
    CLiveCmdChannel(const CLiveCmdChannel&) = delete;
    CLiveCmdChannel& operator=(const CLiveCmdChannel&) = delete;

    // "ws://" + the connect server's host (no scheme, no port) + ":" +
    // wsPort when set + "/morvex_websocket".
    static std::string Url(const std::string& connectSvr, WORD wsPort);

    // Drops a link already open and opens a new one; the open request goes
    // out when it is up. 0, or the transport maker's failure (nothing
    // changes then).
    int Connect(const std::string& connectSvr, WORD wsPort, const CLiveCmdOpenParams& params);
    // The requests after a join result; the transport's answer (10013
    // when it takes nothing now, 10009 without a link).
    int SendPlay();
    int SendUserStatus(DWORD userStatus);
    int SendXml(const std::string& xml);
    // Closes the link without a callback.
    void Close();

    DWORD GetSessionId() const { return m_dwSessionId; }

    // ITransportSink
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

private:
    enum State {
        STATE_CLOSED,
        // Waiting for the upgrade; the open request goes on the first OnSend.
        STATE_CONNECTING,
        STATE_OPEN,
    };

    int Send(const std::string& request);
    void HandleFrame(const std::string& frame);

    ILiveCmdChannelSink* const m_sink;
    const TransportMaker m_maker;
    CSmartPointer<ITransport> m_transport;
    State m_state = STATE_CLOSED;
    CLiveCmdOpenParams m_params;
    DWORD m_dwSessionId = 0;
};
