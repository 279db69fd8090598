/*
 * Runs the client end of an RTMP connection: TCP connect, handshake, connect command, then streams
 * that publish or play. m_state drives it, from Connect through OnConnectIndication, Handshake and
 * SendRtmpConnect until HandleConnectResponse reports success; Play and Publish then ask for a
 * stream, and the answer triggers the actual play or publish command. Received bytes go to
 * m_reader, which calls OnRtmpMessage for each complete message; outgoing messages pass through
 * SendData and m_writer to the transport or, when it refuses them, into m_pSendBuffer. Close,
 * failures and reconnects drop m_pTransport, and callbacks carrying a different transport are
 * ignored.
 */
#include "rtmp/session/rtmp_client_session.h"

#include <algorithm>

#include "base/export.h"
#include "base/log_wrapper.h"
#include "base/tick.h"
#include "http/http_log_text.h"
#include "media/flash_stream.h"
#include "net/tp_mgr.h"
#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_control_pdu.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "rtmp/session/rtmp_address.h"
#include "rtmp/session/rtmp_params.h"

namespace {

constexpr BYTE kRtmpVersion = 3;
constexpr DWORD kHandshakeBlock = 1536;
// S0, S1 and S2 together.
constexpr DWORD kServerHandshake = 1 + 2 * kHandshakeBlock;
// C1 carries the version again in its ninth byte (behind time and zero).
constexpr size_t kC1VersionOffset = 1 + 8;

constexpr DWORD kControlChunkStream = 2;
constexpr DWORD kCommandChunkStream = 3;
// Chunk streams of a message stream n: 4n + offset.
constexpr DWORD kNotifyOffset = 1;
constexpr DWORD kAudioOffset = 2;
constexpr DWORD kVideoOffset = 3;

constexpr DWORD kNoTimeStamp = 0xFFFFFFFF;

constexpr char kConnectSuccess[] = "NetConnection.Connect.Success";
constexpr char kPublishPrefix[] = "NetStream.Publish.";
constexpr char kPublishStart[] = "NetStream.Publish.Start";
constexpr char kPlayStart[] = "NetStream.Play.Start";
constexpr char kPlayStop[] = "NetStream.Play.Stop";
constexpr char kEncoderVersion[] = "FMLE/3.0 (compatible; FMSc/1.0)";
constexpr char kPlayerVersion[] = "WIN 10,0,12,36";
constexpr char kLiveType[] = "live";
// The pair the speaker asks for before both streams exist.
constexpr char kSpeakerPublish[] = "av";
constexpr char kSpeakerPlay[] = "webvoice";

}  // namespace

// Covers the TCP connect, the handshake and the connect command together: StartConnect starts the
// timer, and it runs on until the server's answer, a loss or Close cancels it.
const CTimeValueWrapper CRtmpClientSession::kConnectTimeout(10L, 0);

IKVRtmpCliSession* CreateCliSession()
{
    return new CRtmpClientSession();
}

CRtmpClientSession::CRtmpClientSession()
    : m_pSink(nullptr),
      m_state(RTMP_CLI_NONE),
      m_dispatcher(m_pSink),
      m_dwStreamID(0),
      m_dwInvokeID(1),
      m_dwLastRecvTime(get_tick_count()),
      m_bIsPlay(FALSE),
      m_dwLastAudioTimeStamp(kNoTimeStamp),
      m_dwLastVideoTimeStamp(kNoTimeStamp),
      m_bAmf0Command(FALSE),
      m_connectTimeout(kConnectTimeout)
{
}

CRtmpClientSession::~CRtmpClientSession()
{
    RV_LOG_INFO_THIS("~CRtmpClientSession");
    Close();
}

int CRtmpClientSession::Connect(const std::string& tcUrl, const std::string& /*pageUrl*/,
                                IKVRtmpCliSessionSink* sink)
{
    if (m_state != RTMP_CLI_NONE) {
        RV_ASSERT_FAILED("m_state == RTMP_CLI_NONE");
        return RV_ERROR_INVALID_STATE;
    }
    const CRtmpAddress address = CRtmpAddress::Parse(tcUrl);
    m_strTcUrl = address.m_strTcUrl;
    m_strApp = address.m_strApp;
    m_auth.SetCredentials(address.m_strUser, address.m_strPassword);
    if (!address.m_strUser.empty() || !address.m_strPassword.empty()) {
        RV_LOG_INFO_THIS("authentication=***,username=" << address.m_strUser << ",password=***");
    }
    if (address.m_strHost.find(':') == std::string::npos) {
        m_addrServer.Set(address.m_strHost.c_str(), CRtmpAddress::kDefaultPort);
    } else {
        m_addrServer.Set(address.m_strHost.c_str());
    }
    RV_LOG_INFO_THIS("tcUrl=" << AddressForLog(m_strTcUrl));
    m_pSink = sink;
    return StartConnect();
}

int CRtmpClientSession::StartConnect()
{
    const int rv = CTPMgr::Instance()->Connect(CT_TCP, m_pConnector.ParaOut(), TS_USER_THREAD);
    if (RV_FAILED(rv) || !m_pConnector.Get()) {
        RV_ASSERT_FAILED("RV_SUCCEEDED(rv)");
        return RV_FAILED(rv) ? rv : RV_ERROR_NULL_POINTER;
    }
    // State, timer and stream data are set before AsyncConnect, whose result arrives in
    // OnConnectIndication. A reconnect passes here as well and so gets a fresh timeout, no media
    // timestamps and stream id 0.
    m_state = RTMP_CLI_CONNECTING;
    m_dwLastAudioTimeStamp = kNoTimeStamp;
    m_dwLastVideoTimeStamp = kNoTimeStamp;
    m_dwStreamID = 0;
    m_connectTimer.Schedule(this, m_connectTimeout, 1);
    m_pConnector->AsyncConnect(this, m_addrServer, nullptr, std::string(), nullptr);
    return RV_OK;
}

// Called once the new TCP connection is up, not when the old one is dropped: Reconnect can run
// inside m_reader.Parse, and clearing the reader there would drop the packet still being
// dispatched. The writer has to forget its headers too, as the new connection's receiver has none
// to restore a compressed header from.
void CRtmpClientSession::ResetConnection()
{
    // A new connection starts with the protocol's defaults, whatever the
    // last one agreed on.
    m_reader.Reset();
    m_writer.Reset();
    m_pSendBuffer.reset();
}

void CRtmpClientSession::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id)
{
    RV_LOG_INFO_THIS("result=" << result);
    // Close and a later StartConnect change m_pConnector, so an outcome with another id belongs to
    // an abandoned attempt and must leave the state and timer of the current one alone.
    if (id != static_cast<IAcceptorConnectorId*>(m_pConnector.Get())) {
        // An attempt given up meanwhile: its connection is not wanted.
        CSmartPointer<ITransport> unwanted(transport);
        if (unwanted) {
            unwanted->Disconnect(0);
        }
        return;
    }
    m_pConnector = nullptr;
    if (result != RV_OK) {
        m_state = RTMP_CLI_NONE;
        m_connectTimer.Cancel();
        if (m_pSink) {
            m_pSink->OnConnect(result);
        }
        return;
    }
    m_state = RTMP_CLI_TCP_CONNECTED;
    ResetConnection();
    m_pTransport = transport;
    m_pTransport->OpenWithSink(this);
    std::string c0c1(1 + kHandshakeBlock, '\0');
    c0c1[0] = static_cast<char>(kRtmpVersion);
    c0c1[kC1VersionOffset] = static_cast<char>(kRtmpVersion);
    SendHandshakeBlock(c0c1);
    m_state = RTMP_CLI_HANDSHAKE_SENT;
    m_strOldStreamName.clear();
    m_bPublishPending = FALSE;
}

void CRtmpClientSession::SendHandshakeBlock(const std::string& bytes)
{
    CDataPackage block(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                       static_cast<DWORD>(bytes.size()));
    m_pTransport->SendData(block);
}

void CRtmpClientSession::OnReceive(CDataPackage& data, ITransport* transport)
{
    if (transport != m_pTransport.Get()) {
        return;
    }
    m_dwLastRecvTime = get_tick_count();
    // A refused connection the server keeps open has nothing more to say.
    if (m_state < RTMP_CLI_HANDSHAKE_SENT || m_state > RTMP_CLI_PROTOL_CONNECTED) {
        return;
    }
    // Dispatching can drop or replace m_pTransport. The extra reference keeps the old transport
    // alive and its address in use, so the comparison after parsing cannot mistake a new
    // connection for it.
    CSmartPointer<ITransport> hold(m_pTransport);
    int rv = m_reader.Append(data);
    if (RV_SUCCEEDED(rv)) {
        // Until the server's handshake has been taken off, the bytes are not chunks and Parse
        // would misread them.
        rv = m_state == RTMP_CLI_HANDSHAKE_SENT ? Handshake() : m_reader.Parse(*this);
    }
    // A dispatch that stopped or replaced the connection ended the parsing.
    if (rv == RV_OK || rv == RV_ERROR_PARTIAL_DATA || hold.Get() != m_pTransport.Get()) {
        return;
    }
    Fail(rv);
}

int CRtmpClientSession::Handshake()
{
    BYTE version = 0;
    // S0, S1 and S2 are taken in one go once 1 + 2 * 1536 = 3073 bytes are buffered. With 3000
    // there Skip fails, and the partial result makes OnReceive wait for more.
    if (RV_FAILED(m_reader.Skip(kServerHandshake, version))) {
        return RV_ERROR_PARTIAL_DATA;
    }
    if (version != kRtmpVersion) {
        RV_ASSERT_FAILED("byFirstByte == 0x03");
    }
    m_state = RTMP_CLI_HANDSHAKE_DONE;
    const int rv = SendRtmpConnect();
    // Chunks may have arrived in the same package right behind S2, so they are parsed now rather
    // than at the next receive.
    return RV_FAILED(rv) ? rv : m_reader.Parse(*this);
}

void CRtmpClientSession::OnSend(ITransport* transport)
{
    if (transport != m_pTransport.Get() || !m_pSendBuffer) {
        return;
    }
    if (m_pTransport->SendData(*m_pSendBuffer) == RV_OK) {
        m_pSendBuffer.reset();
    }
}

void CRtmpClientSession::OnDisconnect(int reason, ITransport* transport)
{
    RV_LOG_INFO_THIS("reason=" << reason);
    // A connection given up for a new one may still report its end.
    if (transport != m_pTransport.Get()) {
        return;
    }
    // Cleared before the owner is told, so that a send from its callback fails with an invalid
    // state instead of using the dead transport.
    m_pTransport = nullptr;
    ReportLoss(m_state);
}

// Reports a lost connection by the callback that fits its progress: OnConnect while the connect
// was unanswered, OnStop afterwards. The state comes as an argument because Fail has to pass the
// one from before Close, which overwrites m_state.
void CRtmpClientSession::ReportLoss(State state)
{
    if (state < RTMP_CLI_PROTOL_CONNECTED) {
        m_connectTimer.Cancel();
    }
    if (!m_pSink) {
        return;
    }
    if (state >= RTMP_CLI_PROTOL_CONNECTED) {
        m_pSink->OnStop(RV_ERROR_FAILURE);
    } else {
        m_pSink->OnConnect(RV_ERROR_FAILURE);
    }
}

void CRtmpClientSession::OnTimer(CTimerWrapper*)
{
    RV_LOG_WARN_THIS("connect timed out, state=" << static_cast<int>(m_state));
    Close();
    // Close leaves RTMP_CLI_STOPPED; going back to RTMP_CLI_NONE before the callback lets the
    // owner call Connect again from it.
    m_state = RTMP_CLI_NONE;
    if (m_pSink) {
        m_pSink->OnConnect(RV_ERROR_NETWORK_CONNECT_TIMEOUT);
    }
}

// Drops the connector and the transport without telling the sink. With both pointers null,
// callbacks that still arrive for them no longer match and are ignored; callers that owe the owner
// a report make it themselves afterwards.
void CRtmpClientSession::Close()
{
    m_connectTimer.Cancel();
    if (m_pConnector) {
        m_pConnector->CancelConnect();
        m_pConnector = nullptr;
    }
    if (m_pTransport) {
        m_pTransport->Disconnect(0);
        m_pTransport = nullptr;
    }
    m_state = RTMP_CLI_STOPPED;
}

void CRtmpClientSession::Fail(int reason)
{
    RV_LOG_WARN_THIS("unreadable stream, closing, rv=" << reason);
    const State state = m_state;
    Close();
    ReportLoss(state);
}

int CRtmpClientSession::Stop()
{
    Close();
    // Nothing reaches the owner after this, also not from a message being
    // dispatched right now.
    m_pSink = nullptr;
    return RV_OK;
}

int CRtmpClientSession::SendPdu(CRtmpPduBase& pdu, DWORD chunkStream, DWORD timestamp, DWORD streamId)
{
    CFlashStream body(pdu.GetLength());
    const int rv = pdu.Encode(body);
    if (RV_FAILED(rv)) {
        return rv;
    }
    return SendData(pdu.GetType(), *body.GetBuf(), chunkStream, timestamp, streamId, TRUE);
}

// Chunks a message, sends or queues it, and commits its header only on success. A message turned
// away for a backlog is refused before chunking, so the writer keeps compressing against headers
// that were really sent or queued.
int CRtmpClientSession::SendData(RtmpObjectType type, CDataPackage& body, DWORD chunkStream, DWORD timestamp,
                                 DWORD streamId, BOOL allowQueue)
{
    if (!m_pTransport) {
        return RV_ERROR_INVALID_STATE;
    }
    if (m_pSendBuffer && !allowQueue) {
        return RV_ERROR_PARTIAL_DATA;
    }
    CRtmpHeader header;
    CDataPackagePtr bytes = m_writer.Chunk(type, body, chunkStream, timestamp, streamId, header);
    if (!bytes) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    const int rv = SendData_i(std::move(bytes), allowQueue);
    if (RV_SUCCEEDED(rv)) {
        m_writer.Commit(header, timestamp);
    }
    return rv;
}

int CRtmpClientSession::SendData_i(CDataPackagePtr bytes, BOOL allowQueue)
{
    if (!m_pTransport) {
        return RV_ERROR_INVALID_STATE;
    }
    // Once something waits, later messages are linked behind it even if the transport would accept
    // them now. Overtaking would break the header compression, since a chunk header may take
    // fields from the one before.
    if (m_pSendBuffer) {
        if (!allowQueue) {
            return RV_ERROR_PARTIAL_DATA;
        }
        m_pSendBuffer->Append(bytes.release());
        return RV_OK;
    }
    // What the transport refuses waits for its OnSend, in order.
    if (m_pTransport->SendData(*bytes) != RV_OK) {
        m_pSendBuffer = std::move(bytes);
    }
    return RV_OK;
}

int CRtmpClientSession::SetSendChunkSize(DWORD size)
{
    const int rv = m_writer.SetChunkSize(size);
    if (RV_FAILED(rv)) {
        return rv;
    }
    CRtmpChunkSize pdu(size);
    return SendPdu(pdu, kControlChunkStream, 0, 0);
}

int CRtmpClientSession::SendAVData(CDataPackage& data, DWORD timestamp, BOOL isAudio)
{
    const RtmpObjectType type = isAudio ? RTMP_OBJECT_AUDIO : RTMP_OBJECT_VIDEO;
    const DWORD chunkStream = MediaChunkStream(isAudio ? kAudioOffset : kVideoOffset);
    // Media never wait behind a backlog: the owner decides what to drop.
    return SendData(type, data, chunkStream, timestamp, m_dwStreamID, FALSE);
}

int CRtmpClientSession::SendNotify(CRtmpNotify& notify)
{
    // A notify is stamped with the later of the two media timestamps, which places it beside the
    // media already sent. With audio at 2000 and video at 1960 it gets 2000; before the first
    // media of the stream, 0.
    const DWORD media = std::max(m_writer.GetTimeStamp(MediaChunkStream(kAudioOffset)),
                                 m_writer.GetTimeStamp(MediaChunkStream(kVideoOffset)));
    return SendPdu(notify, MediaChunkStream(kNotifyOffset), media, m_dwStreamID);
}

int CRtmpClientSession::SendInvoke(CRtmpInvoke& invoke)
{
    return SendPdu(invoke, kCommandChunkStream, 0, 0);
}

int CRtmpClientSession::SendRtmpConnect()
{
    // C2, the client's last handshake block, has to precede the first chunk.
    SendHandshakeBlock(std::string(kHandshakeBlock, '\0'));
    CAmfSimpleObject command(1, AMF_OBJECT);
    command.SetString("app", m_strApp + m_auth.GetParams());
    command.SetString("flashVer", m_auth.HasCredentials() ? kEncoderVersion : kPlayerVersion);
    command.SetString("tcUrl", m_strTcUrl + m_auth.GetParams());
    command.SetBoolean("fpad", 0);
    command.SetNumber("capabilities", 15);
    command.SetNumber("audioCodecs", 3191);
    command.SetNumber("videoCodecs", 252);
    command.SetNumber("videoFunction", 1);
    command.SetNumber("objectEncoding", 3);
    CRtmpInvoke invoke("connect", m_dwInvokeID++, 1);
    invoke.SetParams(&command);
    const int rv = SendPdu(invoke, kControlChunkStream, 0, 0);
    m_state = RTMP_CLI_CONNECT_SENT;
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("sending connect failed, rv=" << rv);
    }
    return rv;
}

int CRtmpClientSession::SendCommand(const std::string& action, DWORD streamId, BYTE amf0,
                                    const std::string* streamName, CAmfType* last)
{
    CAmfNull null(1);
    CAmfString name(streamName ? *streamName : std::string(), 0);
    CRtmpInvoke invoke(action, m_dwInvokeID++, amf0);
    invoke.SetParams(&null);
    if (streamName) {
        invoke.SetParams(&name);
    }
    if (last) {
        invoke.SetParams(last);
    }
    return SendPdu(invoke, kCommandChunkStream, 0, streamId);
}

int CRtmpClientSession::SendCreateStream()
{
    return SendCommand("createStream", 0, CommandForm(), nullptr, nullptr);
}

// Only asks for a stream; the play command follows from SendPlayRequest when the server answers.
// Name and direction wait in members, so another Play or Publish before that answer replaces them,
// apart from the name kept in m_strOldStreamName.
int CRtmpClientSession::Play(const std::string& streamName)
{
    if (m_state < RTMP_CLI_PROTOL_CONNECTED) {
        RV_ASSERT_FAILED("m_state >= RTMP_CLI_PROTOL_CONNECTED");
    }
    // Paired below only with a publication still waiting for its stream:
    // servers that give every stream id 1 answer a later play with 1 too.
    m_strOldStreamName = m_bPublishPending ? m_strStreamName : std::string();
    m_strStreamName = streamName;
    m_bIsPlay = TRUE;
    RV_LOG_INFO_THIS("flvFile=" << streamName << " oldplayfile=" << m_strOldStreamName);
    return SendCreateStream();
}

int CRtmpClientSession::Publish(const std::string& streamName)
{
    if (m_state < RTMP_CLI_PROTOL_CONNECTED) {
        RV_ASSERT_FAILED("m_state >= RTMP_CLI_PROTOL_CONNECTED");
    }
    m_strStreamName = streamName;
    m_bIsPlay = FALSE;
    m_bPublishPending = TRUE;
    RV_LOG_INFO_THIS("strStreamName=" << streamName << " oldplayfile=" << m_strOldStreamName);
    // Reconnect sets m_bAmf0Command, so after an authentication retry the stream name is announced
    // with releaseStream and FCPublish before the stream is requested.
    if (m_bAmf0Command) {
        SendCommand("releaseStream", 0, 1, &streamName, nullptr);
        SendCommand("FCPublish", 0, 1, &streamName, nullptr);
    }
    return SendCreateStream();
}

int CRtmpClientSession::SendPlayRequest(DWORD streamId)
{
    CAmfString live(kLiveType, 0);
    // Play has overwritten the name and direction by now, so the first answer is recognised from
    // both names. Stream 1 gets publish "av" and the old name is cleared; the second answer then
    // falls through to play "webvoice", whether its id is 2 or again 1.
    if (streamId == 1 && m_bIsPlay && m_strStreamName == kSpeakerPlay && m_strOldStreamName == kSpeakerPublish) {
        // Publish("av") then Play("webvoice") before the first answer: the
        // first stream publishes, the second plays.
        RV_LOG_INFO_THIS("***send publish pdu av streamid=" << streamId);
        const std::string av = kSpeakerPublish;
        m_strOldStreamName.clear();
        m_bPublishPending = FALSE;
        return SendCommand("publish", streamId, CommandForm(), &av, &live);
    }
    if (streamId == 1 && m_strStreamName == kSpeakerPublish) {
        m_strOldStreamName.clear();
    }
    if (m_bIsPlay) {
        RV_LOG_INFO_THIS("send play pdu " << m_strStreamName << " streamid=" << streamId);
        CAmfNumber start(0);
        return SendCommand("play", streamId, CommandForm(), &m_strStreamName, &start);
    }
    RV_LOG_INFO_THIS("send publish pdu " << m_strStreamName << " streamid=" << streamId);
    m_bPublishPending = FALSE;
    return SendCommand("publish", streamId, CommandForm(), &m_strStreamName, &live);
}

int CRtmpClientSession::OnRtmpMessage(CRtmpPacket& packet, CRtmpHeader& header)
{
    CDataPackage empty;
    CDataPackage* data = packet.GetData();
    const RtmpObjectType type = header.GetObjectType();
    const int rv = type == RTMP_OBJECT_AUDIO || type == RTMP_OBJECT_VIDEO
                       ? HandleData(data ? *data : empty, header)
                       : HandlePdu(packet.GetPdu(), data, header);
    // Stopped, failed or reconnecting meanwhile: the rest of these bytes
    // belongs to a connection that is gone.
    return m_pTransport ? rv : RV_ERROR_INVALID_STATE;
}

// Keeps a running timestamp per media kind so that the sink can be given the step since the
// previous message: a delta header supplies it directly, while an absolute one that moved on is
// subtracted. With last at 1000, an absolute 1040 yields 40 and moves last to 1040.
int CRtmpClientSession::HandleData(CDataPackage& data, const CRtmpHeader& header)
{
    if (!m_pSink) {
        return RV_OK;
    }
    const BOOL isAudio = header.GetObjectType() == RTMP_OBJECT_AUDIO;
    DWORD& last = isAudio ? m_dwLastAudioTimeStamp : m_dwLastVideoTimeStamp;
    const DWORD other = isAudio ? m_dwLastVideoTimeStamp : m_dwLastAudioTimeStamp;
    const BOOL isDelta = header.GetHeaderType() != HEADER_TYPE_FULL;
    const DWORD timestamp = header.GetTimeStamp();
    DWORD callback = timestamp;
    if (last == kNoTimeStamp) {
        // The first message of its kind fixes the starting point, and the sink gets its timestamp
        // as it came. A delta has no base of its own and borrows the other kind's; if that is
        // unknown too, last stays unset.
        last = isDelta ? other : timestamp;
    } else if (isDelta) {
        last += timestamp;
    } else if (timestamp < last) {
        RV_LOG_WARN_THIS("CRtmpClientSession::HandleData error TimeStamp avtype="
                         << static_cast<unsigned int>(header.GetObjectType()) << " bIsDelta=" << isDelta
                         << " HeaderType=" << static_cast<int>(header.GetHeaderType()) << " dwTimeStamp=" << timestamp
                         << " m_dwLastVideoTimeStamp=" << m_dwLastVideoTimeStamp
                         << " m_dwLastAudioTimeStamp=" << m_dwLastAudioTimeStamp << " callback dwTimeStamp="
                         << callback << " data len=" << data.GetPackageLength());
    } else {
        callback = timestamp - last;
        last = timestamp;
    }
    // An empty message still moves the timestamp above, so later steps stay right, but the sink
    // gets no call for it.
    if (data.GetPackageLength() > 0) {
        m_pSink->OnRecvAVData(data, isAudio, callback);
    }
    return RV_OK;
}

int CRtmpClientSession::HandlePdu(CRtmpPduBase* pdu, CDataPackage* data, const CRtmpHeader& header)
{
    if (!pdu) {
        return RV_OK;
    }
    switch (pdu->GetType()) {
    case RTMP_OBJECT_CHUNK_SIZE:
        return HandleChunk(static_cast<CRtmpChunkSize*>(pdu)->GetChunkSize());
    case RTMP_OBJECT_BYTES_READ:
        RV_LOG_INFO_THIS("pdu=" << static_cast<CRtmpByteRead*>(pdu)->GetByteRead());
        return RV_OK;
    case RTMP_OBJECT_PING:
        HandlePing(*static_cast<CRtmpPing*>(pdu));
        return RV_OK;
    case RTMP_OBJECT_SERVER_BW:
    case RTMP_OBJECT_CLIENT_BW:
        return RV_OK;
    case RTMP_OBJECT_NOTIFY: {
        CRtmpNotify& notify = *static_cast<CRtmpNotify*>(pdu);
        RV_LOG_INFO_THIS("streamid=" << header.GetStreamID() << " notify=" << notify.GetAction());
        CDataPackage empty;
        m_dispatcher.DispatchNotify(notify, data ? *data : empty, header.GetTimeStamp());
        return RV_OK;
    }
    case RTMP_OBJECT_FLEX_MESSAGE:
    case RTMP_OBJECT_INVOKE:
        return HandleInvoke(*static_cast<CRtmpInvoke*>(pdu), header);
    default:
        RV_LOG_INFO_THIS("don't support this pdu, type=" << static_cast<unsigned int>(pdu->GetType()));
        return RV_OK;
    }
}

int CRtmpClientSession::HandleChunk(DWORD size)
{
    // 0 would stall both chunk loops; the protocol has 31 bits for it.
    if (RV_FAILED(m_reader.SetChunkSize(size))) {
        RV_LOG_WARN_THIS("refused chunk size=" << size);
        // The result travels back through Parse to OnReceive, which closes the connection: with no
        // usable chunk size, the chunks that follow cannot be told apart.
        return RV_ERROR_INVALID_ARG;
    }
    RV_LOG_INFO_THIS("m_dwRecvChunkSize=" << size);
    SetSendChunkSize(size);
    return RV_OK;
}

void CRtmpClientSession::HandlePing(const CRtmpPing& ping)
{
    // Servers that ping drop a client that stays silent.
    if (ping.GetEvent() != CRtmpPing::kPingRequest) {
        return;
    }
    RV_LOG_INFO_THIS("ping request " << ping.GetValue1() << " answered");
    CRtmpPing answer(CRtmpPing::kPingResponse, ping.GetValue1(), CRtmpPing::kNoValue, CRtmpPing::kNoValue);
    SendPdu(answer, kControlChunkStream, 0, 0);
}

// Always returns RV_OK, so a command that cannot be used is dropped without ending the stream;
// from here only a dropped transport, checked in OnRtmpMessage, stops the parsing.
int CRtmpClientSession::HandleInvoke(CRtmpInvoke& invoke, const CRtmpHeader& header)
{
    const std::string& action = invoke.GetAction();
    RV_LOG_INFO_THIS("streamid=" << header.GetStreamID() << " invoke=" << action);
    if (action == "_result" || action == "onStatus") {
        HandleCommandAnswer(invoke, header);
    } else if (action == "onJoinResult") {
        HandleJoinResult(invoke);
    } else if (action == "_error") {
        HandleConnectError(invoke);
    } else {
        m_dispatcher.DispatchInvoke(invoke, header.GetTimeStamp());
    }
    return RV_OK;
}

// Tells the answers apart by state and message stream rather than by invoke number: before success
// it is taken as connect's, afterwards on stream 0 as createStream's and on another stream as the
// status of a play or publication. In other states it is ignored.
void CRtmpClientSession::HandleCommandAnswer(CRtmpInvoke& invoke, const CRtmpHeader& header)
{
    if (m_state == RTMP_CLI_CONNECT_SENT) {
        HandleConnectResponse(invoke);
    } else if (m_state == RTMP_CLI_PROTOL_CONNECTED && header.GetStreamID() == 0) {
        HandleCreateStreamResponse(invoke);
    } else if (m_state == RTMP_CLI_PROTOL_CONNECTED) {
        HandlePlayResponse(invoke);
    }
}

void CRtmpClientSession::HandleConnectResponse(CRtmpInvoke& invoke)
{
    std::string code;
    const bool hasCode = CRtmpParams::AsString(invoke.GetValue("code"), code);
    // An answer of either kind ends the connect phase, so the timer stops here; left running, it
    // would close an accepted connection.
    m_connectTimer.Cancel();
    if (code == kConnectSuccess) {
        // Set before the callback, because the owner may call Play or Publish from inside
        // OnConnect and both check the state.
        m_state = RTMP_CLI_PROTOL_CONNECTED;
        if (m_pSink) {
            m_pSink->OnConnect(RV_OK);
        }
        return;
    }
    // Refused: the connection stays open for the owner to end.
    m_state = RTMP_CLI_NONE;
    RV_LOG_INFO_THIS("pCode: " << (hasCode ? "present" : "none") << " pcode value: " << code);
    if (m_pSink) {
        m_pSink->OnConnect(RV_ERROR_FAILURE);
    }
}

void CRtmpClientSession::HandleCreateStreamResponse(CRtmpInvoke& invoke)
{
    const CRtmpParams values(invoke.GetParams());
    if (values.GetCount() == 0) {
        return;
    }
    double streamId = 0;
    // Written as a negated range so that NaN, which fails each comparison, is refused too.
    // Converting a double outside DWORD's range would be undefined behaviour.
    if (!values.GetNumber(0, streamId) || !(streamId >= 0 && streamId <= kMaxStreamID)) {
        RV_LOG_WARN_THIS("createStream answer without a usable stream id, ignored");
        return;
    }
    m_dwStreamID = static_cast<DWORD>(streamId);
    RV_LOG_INFO_THIS("m_dwStreamID: " << m_dwStreamID);
    SendPlayRequest(m_dwStreamID);
}

void CRtmpClientSession::HandlePlayResponse(CRtmpInvoke& invoke)
{
    if (invoke.GetAction() != "onStatus") {
        RV_ASSERT_FAILED("FALSE");
        return;
    }
    std::string code;
    if (!CRtmpParams::AsString(invoke.GetValue("code"), code)) {
        RV_LOG_WARN_THIS("onStatus without a code, ignored");
        return;
    }
    if (!m_pSink) {
        return;
    }
    // A publish status other than Start counts as a failure: NetStream.Publish.BadName leads to
    // OnPublish with RV_ERROR_FAILURE and the details. Play codes other than Start and Stop are
    // ignored.
    if (code.find(kPublishPrefix) != std::string::npos) {
        std::string details;
        CRtmpParams::AsString(invoke.GetValue("details"), details);
        m_pSink->OnPublish(code == kPublishStart ? RV_OK : RV_ERROR_FAILURE, details);
    } else if (code == kPlayStart) {
        m_pSink->OnPlay(RV_OK);
    } else if (code == kPlayStop) {
        m_pSink->OnStop(RV_OK);
    }
}

void CRtmpClientSession::HandleJoinResult(CRtmpInvoke& invoke)
{
    double result = 0;
    if (!m_pSink || !CRtmpParams(invoke.GetParams()).GetNumber(0, result)) {
        RV_ASSERT_FAILED("m_pSink && pdu->GetParamNum()>0");
        return;
    }
    m_pSink->OnJoinResult(static_cast<int>(CRtmpParams::ToInteger(result)));
}

void CRtmpClientSession::HandleConnectError(CRtmpInvoke& invoke)
{
    std::string code;
    std::string description;
    CRtmpParams::AsString(invoke.GetValue("code"), code);
    CRtmpParams::AsString(invoke.GetValue("description"), description);
    RV_LOG_INFO_THIS("code=" << code << ",description=" << description);
    // When m_auth can use the server's description, the owner is not told of the refusal and a new
    // connection is tried; otherwise the attempt ends in OnConnect with RV_ERROR_FAILURE.
    if (RV_SUCCEEDED(m_auth.OnConnectError(description, m_strApp))) {
        Reconnect();
        return;
    }
    Close();
    if (m_pSink) {
        m_pSink->OnConnect(RV_ERROR_FAILURE);
    }
}

// Replaces the connection from inside a message dispatch. Clearing m_pTransport makes
// OnRtmpMessage return an error that stops Parse, and OnReceive then sees a transport other than
// the one it held and does not call Fail.
void CRtmpClientSession::Reconnect()
{
    // The refused connection is done with; the answer goes on a new one.
    m_bAmf0Command = TRUE;
    if (m_pTransport) {
        m_pTransport->Disconnect(0);
        m_pTransport = nullptr;
    }
    const int rv = StartConnect();
    // No attempt was started, so no OnConnectIndication will follow and the owner has to hear of
    // it here.
    if (RV_FAILED(rv)) {
        Close();
        if (m_pSink) {
            m_pSink->OnConnect(rv);
        }
    }
}
