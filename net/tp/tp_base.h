// The common part of every TP session, client or server, over TCP or UDP.
// To its user it is the transport: data handed to SendData travels as data
// PDUs, and OnReceive delivers each data PDU whole. To the transport below it
// is the sink: it reassembles PDUs from what arrives, dispatches them by
// type, answers round-trip and loss probes and carries a disconnect both
// ways. The subclasses add the handshake, the timer policy and what a lost
// lower transport means.
//
// Lives on one network thread (m_bindThread): the lower transport's
// callbacks, the timer and the user's calls all come there; option 1014
// moves it. Only the options may come from elsewhere: a thread proxy
// forwards them from its user's thread. They answer there at once from
// fields kept apart from the network thread's work, and what a setting
// changes on the session (its timer, its buffers) runs on its thread, behind
// the user's earlier sends. Reference counted; the last release deletes it
// from a zero-delay timer on the releasing thread, and the destructor
// disconnects the lower transport.
#pragma once

#include <atomic>
#include <string>

#include "base/data_package_ptr.h"
#include "base/msg.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/acceptor_connector_id.h"
#include "net/transport/transport.h"

class CBindThreadOptParam;
class CThreadWrapper;
class CTPPduRTT;
class CTPPduRTT2;

class CTPBase : public ITransport,
                public ITransportSink,
                public IAcceptorConnectorSink,
                public CTimerWrapperSink,
                public CReferenceControlTimerDeleteT<CMutexWrapper>
{
public:
    enum ConnStatus {
        CS_DISCONNECTED = 0, // no usable lower connection
        CS_CONNECTED = 1,    // lower transport up, handshake under way
        CS_ESTABLISHED = 2,  // handshake done, data may flow
    };

    // Milliseconds of TP time (CTPClock).
    static constexpr WORD kDefaultKeepAliveInterval = 10000;
    static constexpr LONGLONG kRecvTimeout = 120000;
    static constexpr LONGLONG kStatPeriod = 120000;
    static constexpr DWORD kDefaultRTT = 50;
    // Option 1015 takes whole seconds, kept in 16-bit milliseconds.
    static constexpr WORD kMaxKeepAliveSeconds = 65;
    // A data PDU announcing more is refused rather than buffered.
    static constexpr DWORD kMaxDataLen = 16 * 1024 * 1024;

    CTPBase(CThreadWrapper* bindThread, const std::string& multicastId, BYTE isServer);
    ~CTPBase() override;

    uint32_t AddReference() override;
    uint32_t ReleaseReference() override;

    // ITransport.
    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    // 10009 before the handshake and after a disconnect; 0 for an empty
    // package. While earlier bytes still wait for the lower transport, its
    // code (10013 on TCP) with the package untouched, and OnSend follows.
    int SendData(CDataPackage& data) override;
    // Datagram classes are TP over UDP's: 10004 here.
    int SendDataByUDP(CDataPackage& data, DataFlag flag, int ttl, unsigned char byChannelID) override;
    // Codes the session does not answer go to the lower transport (10009
    // without one).
    int SetOption(unsigned int code, void* arg) override;
    int GetOption(unsigned int code, void* arg) override;
    // Tells the peer the reason (behind any unsent data) and closes the
    // lower transport; the user hears nothing more.
    int Disconnect(int reason) override;

    // ITransportSink, from the lower transport.
    void OnReceive(CDataPackage& data, ITransport* lower) override;
    void OnSend(ITransport* lower) override;

    // Option 1014: moves the session and its lower transport to the
    // record's thread; 10015 unless established.
    int BindNetworkThread(CBindThreadOptParam& param);

protected:
    // Receive handlers, called with the PDU read and gone from the buffer.
    // The connect request's id is in m_multicastId.
    virtual void OnRecvConnReq() {}
    virtual void OnRecvConnResp() {}
    virtual void OnRecvDisconn(int reason);
    virtual void OnRecvKeepAlive() {}
    virtual void OnRecvRTT(CTPPduRTT& pdu);
    virtual void OnRecvRTT2(CTPPduRTT2& pdu);

    // Direct control PDUs: 10015 unless established with nothing unsent.
    virtual int SendKeepAlive();
    virtual int SendRTT();
    // Queued behind unsent data; 10015 unless established.
    virtual int SendRTT2();
    virtual int SendDisconn(int reason);

    // The strategy answered for option 1016: the acceptor's on a server.
    virtual LBStrategy GetLBStrategy() const { return LB_CURRENT_THREAD; }
    // The receive time-out of an established session: drops it without a
    // word to the peer and tells the user 20004.
    virtual void OnPeerSilent();
    // Stops the timer and closes the lower transport; the user hears nothing.
    void CloseSession();
    // A server session nobody took: closes it and deletes it.
    void LetGo();

    void SetStatus(ConnStatus status) { m_status = status; }
    ConnStatus GetStatus() const { return m_status; }
    // Forgets the PDU being collected.
    void Reset4Recv();
    // Hands the unsent bytes to the lower transport; its result.
    int SendData_i();
    // Cancels the timer, disconnects and drops the lower transport and
    // releases the buffers.
    void Reset();
    // Sends an encoded control PDU straight to the lower transport; a part
    // the transport leaves after taking some becomes the unsent data, so
    // the stream stays whole. The lower transport's result.
    int SendDirect(CDataPackage& pdu);
    // Appends an encoded PDU to the unsent data and flushes.
    void QueuePdu(CDataPackagePtr pdu);
    // Runs ApplySetting(code, value) on the session's thread: at once when
    // called there, else by a message to it, so that a setting forwarded
    // from a thread proxy's user never touches the session's timer or
    // buffers while its thread works them, nor waits for that thread.
    void ApplyOnBindThread(unsigned int code, DWORD value);
    // Makes a setting SetOption took act on the session, on its thread.
    virtual void ApplySetting(unsigned int code, DWORD value);
    // Takes the connect request's id, `length` bytes of the receive buffer,
    // as m_multicastId.
    void ReadMulticastId(DWORD length);
    // Arms the keep-alive timer every m_keepAliveInterval, without end.
    void ScheduleKeepAliveTimer();
    // One tick of the keep-alive timer in CS_ESTABLISHED: probe or keep
    // alive, the traffic statistics line, the receive time-out.
    void KeepAliveTick();
    // Takes the sink: a transport that reports its end forgets its user.
    ITransportSink* TakeSink();
    // The lower transport `lower` was lost: stops the timer, closes what is
    // left of it (20004) and ends the session. The status it had; `sink`
    // gets the user to tell, if any.
    ConnStatus EndOnLowerLoss(ITransport* lower, ITransportSink*& sink);
    bool IsOnBindThread() const;

    // Written on the session's thread only, under m_groupLock; option 1017
    // reads it from any thread under the lock.
    std::string m_multicastId;
    CMutexWrapper m_groupLock;
    // Moved by option 1014 on the session's thread, which a thread proxy
    // never forwards: its user reads it unchanged.
    CThreadWrapper* m_bindThread;
    CDataPackagePtr m_recvBuffer;
    CDataPackagePtr m_sendData;
    DWORD m_recvPduLen = 1;
    DWORD m_recvDataLen = 0;
    BYTE m_recvPduType = kNoPduType;
    // Option 1015 sets it from any thread; the timer reads it.
    std::atomic<WORD> m_keepAliveInterval{kDefaultKeepAliveInterval};
    bool m_bServer;
    ITransportSink* m_sink = nullptr;
    CSmartPointer<ITransport> m_lowerTransport;
    ConnStatus m_status = CS_DISCONNECTED;
    CTimerWrapper m_timer;
    LONGLONG m_dwLastSendTime = 0;
    LONGLONG m_dwLastRecvTime = 0;
    // Measured on the session's thread; options 1023, 1026 and 1028 read
    // them, and 1027 switches the loss probes, from any thread.
    std::atomic<DWORD> m_dwCurrentRTT{kDefaultRTT};
    ConnType m_connType = 0;
    DWORD m_dwTotalRecv = 0;
    DWORD m_dwTotalSend = 0;
    DWORD m_dwRTT2SendMark = 0;
    DWORD m_dwRTT2PeerRecvMark = 0;
    std::atomic<BYTE> m_byLossRate{0};
    std::atomic<BYTE> m_byIntervalLossRate{0};
    std::atomic<bool> m_bLossStat{false};
    LONGLONG m_dwStatTime;
    DWORD m_dwStatSendMark = 0;
    DWORD m_dwStatRecvMark = 0;

    static constexpr BYTE kNoPduType = 0xFF;

    // Reads the type byte of the next PDU; false for an unknown type.
    bool GetPduType();
    // Drops drained packages at the front of the receive buffer.
    void ReclaimRecvBuffer();
    // Takes a measured round trip, ignoring small improvements.
    void UpdateRTT(DWORD rtt);
    // The 32-bit tick the probes carry.
    static DWORD ProbeTick();
    // Loss in percent of `sent` bytes of which `received` arrived.
    static BYTE LossPercent(DWORD sent, DWORD received);

private:
    // How the receive loop goes on after one PDU.
    enum class RecvStep { Next, Wait, Invalid };

    // Re-arms the timer on the thread the session moved to.
    class CTPScheduleTimerMsg;
    // A setting for ApplySetting on the session's thread.
    class CTPSettingMsg;

    RecvStep HandlePdu();
    // Reads the fixed part into `pdu`, finishes the PDU and runs `handler`.
    template <class Pdu, class Handler>
    RecvStep Dispatch(Pdu&& pdu, Handler handler);
    RecvStep HandleData();
    RecvStep HandleConnReq();
    // Ends the PDU being collected. Handlers call it before anything that
    // may end the session or move it to another thread.
    void FinishPdu();
    void OnInvalidPdu(ITransport* lower);
};
