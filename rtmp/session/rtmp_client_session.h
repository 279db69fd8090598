// The RTMP client: one object per connection, made by CreateCliSession and
// seen by its owners as IKVRtmpCliSession.
//   connect → TCP → C0 C1 / S0 S1 S2 / C2 (plain handshake) → "connect"
//   → Play: "createStream" → "play"; Publish: ["releaseStream" "FCPublish"]
//     "createStream" → "publish"
// It reassembles the server's chunks into messages, answers set chunk size
// and ping requests, hands media, answers and the service's messages to the
// owner's sink, chunks what it sends (backlog when the transport refuses),
// and answers adobe and llnw authentication by connecting again. The whole
// connection attempt (TCP, handshake, connect command) has a time-out.
// Lives on the thread that calls Connect: every callback arrives there and
// the owner calls it only from there. Reference counted without a lock; the
// last release deletes it from a zero-delay timer on that thread.
#pragma once

#include <string>

#include "base/data_package_ptr.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/connector/connector.h"
#include "net/net_address.h"
#include "net/transport/transport.h"
#include "rtmp/kv_rtmp_cli_session.h"
#include "rtmp/session/rtmp_chunk_reader.h"
#include "rtmp/session/rtmp_chunk_writer.h"
#include "rtmp/session/rtmp_message_dispatcher.h"
#include "rtmp/session/rtmp_server_auth.h"

class CAmfType;
class CRtmpPduBase;
class CRtmpPing;

class CRtmpClientSession : public IKVRtmpCliSession,
                           public IAcceptorConnectorSink,
                           public ITransportSink,
                           public IRtmpChunkReaderSink,
                           public CTimerWrapperSink,
                           public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>
{
public:
    enum State
    {
        RTMP_CLI_NONE = 0,
        RTMP_CLI_CONNECTING = 1,
        RTMP_CLI_TCP_CONNECTED = 2,
        RTMP_CLI_HANDSHAKE_SENT = 3,
        RTMP_CLI_HANDSHAKE_DONE = 4,
        RTMP_CLI_CONNECT_SENT = 5,
        RTMP_CLI_PROTOL_CONNECTED = 6,
        RTMP_CLI_STOPPED = 7,
    };

    // TCP connect, handshake and connect command together.
    static const CTimeValueWrapper kConnectTimeout;
    // Message streams whose chunk streams (4n + 1 to 4n + 3) a header can name.
    static constexpr DWORD kMaxStreamID = 16399;

    CRtmpClientSession();
    ~CRtmpClientSession() override;

    uint32_t AddReference() override { return CReferenceControlTimerDeleteT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlTimerDeleteT::ReleaseReference(); }

    int Connect(const std::string& tcUrl, const std::string& pageUrl, IKVRtmpCliSessionSink* sink) override;
    int Play(const std::string& streamName) override;
    int Publish(const std::string& streamName) override;
    int SendInvoke(CRtmpInvoke& invoke) override;
    int GetInvokeID() override { return 0; }
    int Stop() override;
    DWORD GetLastRecvTime() override { return m_dwLastRecvTime; }
    int SendAVData(CDataPackage& data, DWORD timestamp, BOOL isAudio) override;
    // A data message on the published stream, at the media's latest time.
    virtual int SendNotify(CRtmpNotify& notify);

    // Owners with their own patience (and tests) may shorten the time-out;
    // it applies to the next connection attempt.
    void SetConnectTimeout(const CTimeValueWrapper& timeout) { m_connectTimeout = timeout; }

    void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) override;
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;
    int OnRtmpMessage(CRtmpPacket& packet, CRtmpHeader& header) override;
    void OnTimer(CTimerWrapper* timer) override;

private:
    // Connection.
    int StartConnect();
    void ResetConnection();
    int Handshake();
    // A handshake block goes straight to the transport, never queued.
    void SendHandshakeBlock(const std::string& bytes);
    // Ends the connection from this side; the sink is not told.
    void Close();
    // The connection broke from this side (unreadable stream): closes it and
    // tells the sink as a server disconnect would.
    void Fail(int reason);
    // OnConnect(10001) before the connect command succeeded, else OnStop(10001).
    void ReportLoss(State state);

    // Sending.
    int SendPdu(CRtmpPduBase& pdu, DWORD chunkStream, DWORD timestamp, DWORD streamId);
    int SendData(RtmpObjectType type, CDataPackage& body, DWORD chunkStream, DWORD timestamp, DWORD streamId,
                 BOOL allowQueue);
    int SendData_i(CDataPackagePtr bytes, BOOL allowQueue);
    int SetSendChunkSize(DWORD size);
    DWORD MediaChunkStream(DWORD offset) const { return 4 * m_dwStreamID + offset; }

    // Commands.
    int SendRtmpConnect();
    int SendCommand(const std::string& action, DWORD streamId, BYTE amf0, const std::string* streamName,
                    CAmfType* last);
    int SendCreateStream();
    int SendPlayRequest(DWORD streamId);
    BYTE CommandForm() const { return m_bAmf0Command ? 1 : 0; }

    // Received messages.
    int HandleData(CDataPackage& data, const CRtmpHeader& header);
    int HandlePdu(CRtmpPduBase* pdu, CDataPackage* data, const CRtmpHeader& header);
    int HandleChunk(DWORD size);
    void HandlePing(const CRtmpPing& ping);
    int HandleInvoke(CRtmpInvoke& invoke, const CRtmpHeader& header);
    void HandleCommandAnswer(CRtmpInvoke& invoke, const CRtmpHeader& header);
    void HandleConnectResponse(CRtmpInvoke& invoke);
    void HandleCreateStreamResponse(CRtmpInvoke& invoke);
    void HandlePlayResponse(CRtmpInvoke& invoke);
    void HandleJoinResult(CRtmpInvoke& invoke);
    void HandleConnectError(CRtmpInvoke& invoke);
    void Reconnect();

    IKVRtmpCliSessionSink* m_pSink;
    CSmartPointer<ITransport> m_pTransport;
    CSmartPointer<IConnector> m_pConnector;
    State m_state;
    std::string m_strTcUrl;
    std::string m_strApp;
    std::string m_strStreamName;
    std::string m_strOldStreamName;
    CDataPackagePtr m_pSendBuffer;
    CRtmpChunkReader m_reader;
    CRtmpChunkWriter m_writer;
    CRtmpMessageDispatcher m_dispatcher;
    CRtmpServerAuth m_auth;
    DWORD m_dwStreamID;
    DWORD m_dwInvokeID;
    DWORD m_dwLastRecvTime;
    BOOL m_bIsPlay;
    // Publish was called and its publish request has not gone out yet.
    BOOL m_bPublishPending = FALSE;
    DWORD m_dwLastAudioTimeStamp;
    DWORD m_dwLastVideoTimeStamp;
    CNetAddress m_addrServer;
    BOOL m_bAmf0Command;
    CTimeValueWrapper m_connectTimeout;
    CTimerWrapper m_connectTimer;
};
