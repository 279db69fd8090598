/*
 * Runs a command connection over a WebSocket and turns its frames into sink calls. Connect makes
 * the transport and waits in STATE_CONNECTING; the transport's OnSend moves the channel to
 * STATE_OPEN and sends the open request, and only from then on does Send accept anything. The join
 * result brings the session id that later requests carry. Callbacks are checked against
 * m_transport, so those from a dropped transport are ignored.
 */
#include "live/live_cmd_channel.h"

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "live/server_host.h"

CLiveCmdChannel::CLiveCmdChannel(ILiveCmdChannelSink* sink, TransportMaker maker)
    : m_sink(sink), m_maker(std::move(maker))
{
}

CLiveCmdChannel::~CLiveCmdChannel()
{
    Close();
}

std::string CLiveCmdChannel::Url(const std::string& connectSvr, WORD wsPort)
{
    std::string url = "ws://" + ServerHost(connectSvr);
    // Port 0 leaves the port out, and a ws address then means port 80.
    if (wsPort != 0)
        url += ":" + std::to_string(wsPort);
    return url + "/morvex_websocket";
}

int CLiveCmdChannel::Connect(const std::string& connectSvr, WORD wsPort, const CLiveCmdOpenParams& params)
{
    const std::string url = Url(connectSvr, wsPort);
    Close();
    CSmartPointer<ITransport> transport;
    // A missing maker and a maker that returns RV_OK without a transport both end as errors, with
    // the channel left closed.
    const int result = m_maker ? m_maker(transport.ParaOut(), url) : RV_ERROR_NOT_INITIALIZED;
    if (result != RV_OK || !transport.Get()) {
        RV_LOG_ERROR_THIS("faild,connect=" << url << ", result=" << result);
        return result != RV_OK ? result : RV_ERROR_FAILURE;
    }
    DWORD keepAlive = kKeepAliveSeconds;
    transport->SetOption(kKeepAliveOption, &keepAlive);
    m_transport = transport;
    m_params = params;
    // The old connection's id must not go out on this one; 0 stands until the join result arrives.
    m_dwSessionId = 0;
    m_state = STATE_CONNECTING;
    m_transport->OpenWithSink(this);
    RV_LOG_INFO_THIS("connect URL=" << url);
    return RV_OK;
}

int CLiveCmdChannel::SendPlay()
{
    return Send(CLiveCmdRequest::Play(m_params.strConfId, m_dwSessionId, get_tick_count()));
}

int CLiveCmdChannel::SendUserStatus(DWORD userStatus)
{
    return SendXml(CLiveCmdRequest::UserStatusXml(userStatus));
}

int CLiveCmdChannel::SendXml(const std::string& xml)
{
    return Send(CLiveCmdRequest::Send(m_params.strConfId, m_dwSessionId, xml));
}

void CLiveCmdChannel::Close()
{
    m_state = STATE_CLOSED;
    if (!m_transport.Get())
        return;
    // The local reference keeps the transport alive through Disconnect, while the cleared member
    // makes OnDisconnect ignore a close that was asked for here.
    CSmartPointer<ITransport> transport = m_transport;
    m_transport = nullptr;
    transport->Disconnect(0);
}

int CLiveCmdChannel::Send(const std::string& request)
{
    if (m_state != STATE_OPEN || !m_transport.Get())
        return RV_ERROR_NOT_AVAILABLE;
    // The package borrows the string's bytes and does not free them.
    CDataPackage package(static_cast<DWORD>(request.size()), request.data(), CDataPackage::DONT_DELETE,
                         static_cast<DWORD>(request.size()));
    const int result = m_transport->SendData(package);
    if (result != RV_OK)
        RV_LOG_WARN_THIS("send refused, result=" << result);
    return result;
}

void CLiveCmdChannel::OnSend(ITransport* transport)
{
    RV_LOG_INFO_THIS("Websocket inTransport=" << static_cast<const void*>(transport) << ", state:" << m_state);
    if (m_state != STATE_CONNECTING || transport != m_transport.Get())
        return;
    // Set before the open request goes out, because Send refuses in any other state.
    m_state = STATE_OPEN;
    CLiveCmdOpenParams shown = m_params;
    // Only this copy is masked for the log; the request itself is built from m_params.
    shown.strUserAppData = "***";
    RV_LOG_INFO_THIS("websocket send open data=" << CLiveCmdRequest::Open(shown));
    Send(CLiveCmdRequest::Open(m_params));
}

void CLiveCmdChannel::OnReceive(CDataPackage& data, ITransport* transport)
{
    if (transport != m_transport.Get())
        return;
    HandleFrame(data.FlattenPackage());
}

void CLiveCmdChannel::HandleFrame(const std::string& frame)
{
    std::string json;
    switch (CLiveCmdFrame::Split(frame, json)) {
    case CLiveCmdFrame::KIND_UNKNOWN:
        RV_LOG_ERROR_THIS("unknow message,strData=" << CLiveCmdFrame::ForLog(frame));
        return;
    case CLiveCmdFrame::KIND_TOO_SHORT:
        RV_LOG_ERROR_THIS("bad message length < prefix + 4 ,strData=" << CLiveCmdFrame::ForLog(frame));
        return;
    case CLiveCmdFrame::KIND_NOT_FRAMED:
        RV_LOG_ERROR_THIS("bad message no ({ or }) ,strData=" << CLiveCmdFrame::ForLog(frame));
        return;
    case CLiveCmdFrame::KIND_JOIN_RESULT: {
        CLiveJoinResult result;
        if (!CLiveCmdFrame::ParseJoinResult(json, result)) {
            RV_LOG_ERROR_THIS("cJSON_Parse fail,strData=" << CLiveCmdFrame::ForLog(frame));
            return;
        }
        // Stored before the sink is told, so that a SendPlay from within OnJoinResult carries the
        // new id.
        m_dwSessionId = result.dwSessionId;
        m_sink->OnJoinResult(result);
        return;
    }
    case CLiveCmdFrame::KIND_METADATA: {
        CLiveMetadata metadata;
        if (!CLiveCmdFrame::ParseMetadata(json, metadata)) {
            RV_LOG_ERROR_THIS("cJSON_Parse fail,strData=" << CLiveCmdFrame::ForLog(frame));
            return;
        }
        m_sink->OnMetadata(metadata);
        return;
    }
    }
}

void CLiveCmdChannel::OnDisconnect(int reason, ITransport* transport)
{
    if (transport != m_transport.Get() || m_state == STATE_CLOSED)
        return;
    RV_LOG_WARN_THIS("command channel closed, reason=" << reason);
    // State and transport are cleared before the sink is told, so it may call Connect from
    // OnChannelClose without the new transport being wiped afterwards.
    m_state = STATE_CLOSED;
    m_transport = nullptr;
    m_sink->OnChannelClose(reason);
}
