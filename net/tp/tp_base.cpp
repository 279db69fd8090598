/*
 * Runs a TP session over a byte stream: it wraps user data in PDUs, cuts the incoming stream back
 * into PDUs and watches for a silent peer. What the lower transport has not taken yet waits in
 * m_sendData; SendData_i flushes it and OnSend tries again. Incoming bytes collect in
 * m_recvBuffer, where OnReceive alternates between GetPduType and HandlePdu; the m_recv fields
 * remember how far a PDU has been parsed until more bytes come. Data is sent and received on the
 * bind thread, and a new keep-alive interval is applied there by message.
 */
#include "net/tp/tp_base.h"

#include <cstdlib>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "net/current_thread.h"
#include "net/net_address.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu.h"
#include "net/transport/bind_thread_opt_param.h"

// Travels with a move to another thread and starts the keep-alive timer there. The smart pointer
// keeps the session alive until the message has run; a session that ended meanwhile gets no timer.
class CTPBase::CTPScheduleTimerMsg : public IMsg
{
public:
    explicit CTPScheduleTimerMsg(CTPBase* session) : m_session(session) {}

    int OnMsgHandled() override
    {
        if (m_session->GetStatus() == CS_ESTABLISHED) {
            m_session->ScheduleKeepAliveTimer();
        }
        return RV_OK;
    }

private:
    CSmartPointer<CTPBase> m_session;
};

class CTPBase::CTPSettingMsg : public IMsg
{
public:
    CTPSettingMsg(CTPBase* session, unsigned int code, DWORD value) : m_session(session), m_code(code), m_value(value)
    {
    }

    int OnMsgHandled() override
    {
        // Sent on again should the session have moved meanwhile.
        m_session->ApplyOnBindThread(m_code, m_value);
        return RV_OK;
    }

private:
    CSmartPointer<CTPBase> m_session;
    const unsigned int m_code;
    const DWORD m_value;
};

// The share of sent bytes that did not arrive, with the fraction cut off: 200 sent and 150
// received give 25. With nothing sent the first test already returns 0, so the division never
// meets a zero.
BYTE CTPBase::LossPercent(DWORD sent, DWORD received)
{
    if (received >= sent) {
        return 0;
    }
    return static_cast<BYTE>(static_cast<float>(sent - received) / static_cast<float>(sent) * 100.0f);
}

CTPBase::CTPBase(CThreadWrapper* bindThread, const std::string& multicastId, BYTE isServer)
    : m_multicastId(multicastId),
      m_bindThread(bindThread),
      m_bServer(isServer != 0),
      m_dwStatTime(CTPClock::Now() + kStatPeriod)
{
    Reset4Recv();
}

CTPBase::~CTPBase()
{
    Reset();
}

uint32_t CTPBase::AddReference()
{
    return CReferenceControlTimerDeleteT<CMutexWrapper>::AddReference();
}

uint32_t CTPBase::ReleaseReference()
{
    return CReferenceControlTimerDeleteT<CMutexWrapper>::ReleaseReference();
}

bool CTPBase::IsOnBindThread() const
{
    return m_bindThread != nullptr && IsEqualCurrentThread(m_bindThread->GetId());
}

// The clock cut to 32 bits, as the probes carry it. Round trips are DWORD differences and stay
// right across a wrap: 5 minus 0xFFFFFFFB is 10.
DWORD CTPBase::ProbeTick()
{
    return static_cast<DWORD>(CTPClock::Now());
}

int CTPBase::OpenWithSink(ITransportSink* sink)
{
    m_sink = sink;
    return RV_OK;
}

// Clears the sink while handing it out, so a second call gets null and the end of the session is
// reported once.
ITransportSink* CTPBase::TakeSink()
{
    ITransportSink* sink = m_sink;
    m_sink = nullptr;
    return sink;
}

// Ends the session without calling the sink. The caller gets the sink and the status from before
// the loss, and so can tell a broken handshake from a broken session when it reports.
CTPBase::ConnStatus CTPBase::EndOnLowerLoss(ITransport* lower, ITransportSink*& sink)
{
    if (m_lowerTransport.Get() != lower) {
        RV_ASSERT_FAILED("m_lowerTransport.Get() == aTrptId");
    }
    m_timer.Cancel();
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(RV_ERROR_NETWORK_CONNECT_ERROR);
    }
    const ConnStatus status = m_status;
    m_status = CS_DISCONNECTED;
    sink = TakeSink();
    return status;
}

int CTPBase::SendData(CDataPackage& data)
{
    if (!IsOnBindThread()) {
        RV_ASSERT_FAILED("IsEqualCurrentThread(m_bindThread->GetId())");
    }
    if (m_status != CS_ESTABLISHED) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    const DWORD len = data.GetPackageLength();
    if (len == 0) {
        return RV_OK;
    }
    // Older bytes go first. While the lower transport refuses them, new data is turned away with
    // the error and stays with the caller, so user data cannot pile up here.
    const int rv = SendData_i();
    if (RV_FAILED(rv)) {
        return rv;
    }
    CTPPduData pdu(&data, len);
    m_sendData = EncodeTPPdu(pdu, pdu.GetFixLength());
    if (!m_sendData) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    // Moved only once the PDU exists, so the out-of-memory return above leaves these bytes to the
    // caller.
    data.AdvancePackageReadPtr(len);
    // What the lower transport refuses now goes out on its OnSend.
    SendData_i();
    return RV_OK;
}

int CTPBase::SendDataByUDP(CDataPackage& /*data*/, DataFlag /*flag*/, int /*ttl*/, unsigned char /*byChannelID*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

// RV_OK means nothing is left waiting, which includes having had nothing to send. On failure the
// untaken rest stays in m_sendData for the next attempt.
int CTPBase::SendData_i()
{
    if (!m_sendData) {
        return RV_OK;
    }
    if (m_lowerTransport.Get() == nullptr) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    const DWORD before = m_sendData->GetPackageLength();
    const int rv = m_lowerTransport->SendData(*m_sendData);
    DWORD taken = before;
    if (RV_SUCCEEDED(rv)) {
        m_sendData.reset();
    } else {
        // A refused send may still have taken part of the package: 1000 bytes before and 400 left
        // count as 600 sent.
        taken = before - m_sendData->GetPackageLength();
        // ReclaimGarbage returns the package to keep, so ownership is given up for the call and
        // taken again from its result.
        m_sendData.reset(m_sendData.release()->ReclaimGarbage());
        RV_LOG_INFO_THIS("send error, rv=" << rv);
    }
    m_dwTotalSend += taken;
    m_dwLastSendTime = CTPClock::Now();
    return rv;
}

// Bypasses the queue, so m_sendData must be empty on entry; SendKeepAlive and SendRTT check that.
// Once part of the PDU has gone out, the rest must follow or the peer would lose its place in the
// stream, so it is queued. A PDU refused whole is not kept.
int CTPBase::SendDirect(CDataPackage& pdu)
{
    if (m_lowerTransport.Get() == nullptr) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    const DWORD before = pdu.GetPackageLength();
    const int rv = m_lowerTransport->SendData(pdu);
    const DWORD taken = RV_SUCCEEDED(rv) ? before : before - pdu.GetPackageLength();
    if (RV_FAILED(rv) && taken > 0) {
        m_sendData.reset(pdu.DuplicatePackage());
    }
    m_dwTotalSend += taken;
    return rv;
}

// Takes ownership of the PDU. It goes behind the waiting bytes, because those may be the tail of a
// half-sent PDU and anything put before them would corrupt the stream.
void CTPBase::QueuePdu(CDataPackagePtr pdu)
{
    if (!pdu) {
        RV_LOG_ERROR_THIS("out of memory, PDU dropped");
        return;
    }
    if (m_sendData) {
        m_sendData->Append(pdu.release());
    } else {
        m_sendData = std::move(pdu);
    }
    SendData_i();
}

int CTPBase::SendKeepAlive()
{
    if (m_status != CS_ESTABLISHED || m_sendData) {
        return RV_ERROR_INVALID_STATE;
    }
    CDataPackage pdu(CTPPduBase::GetFixLength(TP_PDU_KEEPALIVE));
    CTPPduKeepalive().Encode(pdu);
    const int rv = SendDirect(pdu);
    // After a failure the old time stands, so the next tick still finds the session idle and tries
    // again.
    if (RV_SUCCEEDED(rv)) {
        m_dwLastSendTime = CTPClock::Now();
    }
    return rv;
}

int CTPBase::SendRTT()
{
    if (m_status != CS_ESTABLISHED || m_sendData) {
        return RV_ERROR_INVALID_STATE;
    }
    CDataPackage pdu(CTPPduBase::GetFixLength(TP_PDU_RTT));
    CTPPduRTT(ProbeTick()).Encode(pdu);
    return SendDirect(pdu);
}

int CTPBase::SendRTT2()
{
    if (m_status != CS_ESTABLISHED) {
        return RV_ERROR_INVALID_STATE;
    }
    CTPPduRTT2 pdu(ProbeTick(), m_dwTotalSend, TP_PDU_RTT2);
    QueuePdu(EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_RTT2)));
    return RV_OK;
}

// Queues the request behind any data still waiting. RV_OK does not mean it has left: a busy lower
// transport may still hold it up.
int CTPBase::SendDisconn(int reason)
{
    if (m_status != CS_ESTABLISHED) {
        return RV_ERROR_INVALID_STATE;
    }
    SendData_i();
    CTPPduDisconnReq pdu(reason);
    QueuePdu(EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_DISCONN_REQ)));
    return RV_OK;
}

void CTPBase::OnSend(ITransport* /*lower*/)
{
    RV_LOG_INFO_THIS("m_sink=" << m_sink);
    m_status = CS_ESTABLISHED;
    SendData_i();
    if (m_sink != nullptr) {
        m_sink->OnSend(this);
    }
}

// Ends the session from this side, so the sink is dropped without being called. The status changes
// only after SendDisconn, which refuses to send unless the session is established.
int CTPBase::Disconnect(int reason)
{
    RV_LOG_INFO_THIS("aReason = " << reason << "m_status =" << m_status);
    m_timer.Cancel();
    int rv = RV_OK;
    if (m_lowerTransport.Get() != nullptr) {
        SendDisconn(reason);
        rv = m_lowerTransport->Disconnect(reason);
    }
    m_status = CS_DISCONNECTED;
    m_sink = nullptr;
    return rv;
}

// Unlike Disconnect, this sends the peer no request and discards unsent and half-received bytes.
void CTPBase::Reset()
{
    m_timer.Cancel();
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(0);
        m_lowerTransport = nullptr;
    }
    m_recvBuffer.reset();
    m_sendData.reset();
}

// Prepares for the type byte of the next PDU. A zero m_recvDataLen also marks a fixed part that
// has not been decoded yet.
void CTPBase::Reset4Recv()
{
    m_recvPduType = kNoPduType;
    m_recvPduLen = 1;
    m_recvDataLen = 0;
}

void CTPBase::OnReceive(CDataPackage& data, ITransport* lower)
{
    if (!IsOnBindThread()) {
        RV_ASSERT_FAILED("IsEqualCurrentThread(m_bindThread->GetId())");
    }
    // Any bytes count as a sign of life, not just keep-alives; KeepAliveTick measures the peer's
    // silence from here.
    m_dwLastRecvTime = CTPClock::Now();
    m_dwTotalRecv += data.GetPackageLength();
    CDataPackage* copy = data.DuplicatePackage();
    if (copy == nullptr) {
        // Losing bytes would break the stream.
        RV_LOG_ERROR_THIS("out of memory, len=" << data.GetPackageLength());
        OnDisconnect(RV_ERROR_OUT_OF_MEMORY, lower);
        return;
    }
    if (m_recvBuffer) {
        m_recvBuffer->Append(copy);
    } else {
        m_recvBuffer.reset(copy);
    }

    while (m_recvBuffer) {
        if (m_recvPduType == kNoPduType) {
            if (m_recvBuffer->GetPackageLength() == 0) {
                break;
            }
            if (!GetPduType()) {
                RV_LOG_ERROR_THIS("invalid pdu type=" << static_cast<int>(m_recvPduType));
                OnDisconnect(RV_ERROR_NOT_AVAILABLE, lower);
                return;
            }
        }
        // The fixed part is handled whole: TCP may split it.
        if (m_recvDataLen == 0 && m_recvBuffer->GetPackageLength() < m_recvPduLen - 1) {
            return;
        }
        switch (HandlePdu()) {
        case RecvStep::Next:
            // A handler or the user may have ended the session or moved it
            // to another thread; what is left is not ours to touch then.
            if (m_status == CS_DISCONNECTED || !IsOnBindThread()) {
                return;
            }
            continue;
        case RecvStep::Wait:
            return;
        case RecvStep::Invalid:
            OnInvalidPdu(lower);
            return;
        }
    }
    ReclaimRecvBuffer();
}

// The fixed length includes the type byte read here, so OnReceive waits for one byte less: a
// length of 5 means 4 more. A length of 0 marks an unknown type and ends the session.
bool CTPBase::GetPduType()
{
    m_recvBuffer->Read(&m_recvPduType, 1);
    m_recvPduLen = CTPPduBase::GetFixLength(m_recvPduType);
    return m_recvPduLen != 0;
}

void CTPBase::ReclaimRecvBuffer()
{
    if (m_recvBuffer) {
        m_recvBuffer.reset(m_recvBuffer.release()->ReclaimGarbage());
    }
}

// Runs before the handler or sink is called, so the parser already stands at the next PDU whatever
// that call does to the session.
void CTPBase::FinishPdu()
{
    Reset4Recv();
    ReclaimRecvBuffer();
}

// Decides which PDUs are acceptable: connect requests only on the server, responses only on the
// client, and data only once established. Anything else is Invalid, and OnReceive then ends the
// session, since a stream cannot be picked up again after a PDU it does not understand.
CTPBase::RecvStep CTPBase::HandlePdu()
{
    switch (m_recvPduType) {
    case TP_PDU_CONN_REQ:
        return m_bServer ? HandleConnReq() : RecvStep::Invalid;
    case TP_PDU_CONN_RESP:
        if (m_bServer) {
            return RecvStep::Invalid;
        }
        return Dispatch(CTPPduConnResp(), [this](CTPPduConnResp&) { OnRecvConnResp(); });
    case TP_PDU_DISCONN_REQ:
        return Dispatch(CTPPduDisconnReq(), [this](CTPPduDisconnReq& pdu) { OnRecvDisconn(pdu.GetReason()); });
    case TP_PDU_KEEPALIVE:
        return Dispatch(CTPPduKeepalive(), [this](CTPPduKeepalive&) { OnRecvKeepAlive(); });
    case TP_PDU_DATA:
    case TP_PDU_LARGE_DATA:
        return m_status == CS_ESTABLISHED ? HandleData() : RecvStep::Invalid;
    case TP_PDU_RTT:
    case TP_PDU_RTT_RESP:
        return Dispatch(CTPPduRTT(m_recvPduType), [this](CTPPduRTT& pdu) { OnRecvRTT(pdu); });
    case TP_PDU_RTT2:
    case TP_PDU_RTT2_RESP:
        return Dispatch(CTPPduRTT2(m_recvPduType), [this](CTPPduRTT2& pdu) { OnRecvRTT2(pdu); });
    default:
        // The reliable UDP PDUs have no place in a byte stream.
        return RecvStep::Invalid;
    }
}

// For PDUs that consist of their fixed part alone. OnReceive has already made sure that part is
// complete, so this never has to wait.
template <class Pdu, class Handler>
CTPBase::RecvStep CTPBase::Dispatch(Pdu&& pdu, Handler handler)
{
    pdu.DecodeFixLength(*m_recvBuffer);
    FinishPdu();
    handler(pdu);
    return RecvStep::Next;
}

// May run several times for one request: the first pass decodes the id's length, later ones find
// m_recvDataLen set and just check whether the id is complete. An empty id is finished in the
// first pass.
CTPBase::RecvStep CTPBase::HandleConnReq()
{
    if (m_recvDataLen == 0) {
        CTPPduConnReq pdu;
        pdu.DecodeFixLength(*m_recvBuffer);
        m_recvDataLen = pdu.GetMulticastIDLen();
    }
    if (m_recvBuffer->GetPackageLength() < m_recvDataLen) {
        return RecvStep::Wait;
    }
    ReadMulticastId(m_recvDataLen);
    FinishPdu();
    OnRecvConnReq();
    return RecvStep::Next;
}

void CTPBase::ReadMulticastId(DWORD length)
{
    std::string id(length, '\0');
    if (length > 0) {
        m_recvBuffer->Read(&id[0], length);
    }
    // The string is built before the lock is taken, and the old one is freed after it is released,
    // as id outlives lock. The lock thus covers just the swap.
    CLockObjT<CMutexWrapper> lock(m_groupLock);
    m_multicastId.swap(id);
}

CTPBase::RecvStep CTPBase::HandleData()
{
    // A nonzero length means an earlier call decoded the header and is waiting for the body. An
    // empty PDU is refused below, as its zero would read as a header still to be decoded.
    if (m_recvDataLen == 0) {
        CTPPduData pdu(m_recvPduType);
        pdu.DecodeFixLength(*m_recvBuffer);
        if (pdu.GetDataLen() == 0 || pdu.GetDataLen() > kMaxDataLen) {
            RV_LOG_ERROR_THIS("invalid data length=" << pdu.GetDataLen());
            return RecvStep::Invalid;
        }
        m_recvDataLen = pdu.GetDataLen();
    }
    if (m_recvBuffer->GetPackageLength() < m_recvDataLen) {
        return RecvStep::Wait;
    }
    if (m_sink == nullptr) {
        RV_LOG_WARN_THIS("can't get the sink,discard data, len =" << m_recvDataLen);
        // The body is skipped rather than left in place; otherwise its first byte would be taken
        // for the next PDU's type.
        m_recvBuffer->AdvancePackageReadPtr(m_recvDataLen);
        FinishPdu();
        return RecvStep::Next;
    }
    CDataPackagePtr pdu(m_recvBuffer.release()->ReclaimGarbage());
    // Splits the body from what follows: with 150 bytes buffered and a body of 100, pdu keeps 100
    // and 50 go back to m_recvBuffer.
    m_recvBuffer.reset(pdu->Disjoint(m_recvDataLen));
    FinishPdu();
    // The package is freed when this method returns, so the sink must duplicate whatever it wants
    // to keep.
    m_sink->OnReceive(*pdu, this);
    return RecvStep::Next;
}

void CTPBase::OnInvalidPdu(ITransport* lower)
{
    CNetAddress peer;
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer);
    }
    RV_LOG_ERROR_THIS("Invalid PDU type, byType=" << static_cast<int>(m_recvPduType) << ", status=" << m_status
                                                  << ", dwDataLen=" << m_recvDataLen
                                                  << ", peer addr=" << peer.GetIpDisplayName());
    OnDisconnect(RV_ERROR_NOT_AVAILABLE, lower);
}

// The peer's request ends the session through the same OnDisconnect path as a lost lower
// transport, but with the peer's reason.
void CTPBase::OnRecvDisconn(int reason)
{
    RV_LOG_INFO_THIS("reason=" << reason);
    m_timer.Cancel();
    OnDisconnect(reason, m_lowerTransport.Get());
}

// Rises at once but falls only by more than 20 ms: from 100, a value of 110 or 79 is taken and 85
// is ignored. The subtraction is reached only when rtt is not larger, so it cannot wrap.
void CTPBase::UpdateRTT(DWORD rtt)
{
    if (rtt > m_dwCurrentRTT || m_dwCurrentRTT - rtt > 20) {
        m_dwCurrentRTT = rtt;
        RV_LOG_INFO_THIS("dwCurrentRTT=" << m_dwCurrentRTT);
    }
}

void CTPBase::OnRecvRTT(CTPPduRTT& pdu)
{
    if (pdu.GetType() == TP_PDU_RTT_RESP) {
        UpdateRTT(ProbeTick() - pdu.GetTime());
        return;
    }
    pdu.SetResponse();
    QueuePdu(EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_RTT_RESP)));
}

// A probe is answered with its own time and the bytes received here so far. An answer yields two
// loss rates, one since the session began and one since the previous answer. The time comes from
// this side's clock, so the two clocks need not agree.
void CTPBase::OnRecvRTT2(CTPPduRTT2& pdu)
{
    if (pdu.GetType() == TP_PDU_RTT2) {
        CTPPduRTT2 answer(pdu.GetTime(), m_dwTotalRecv, TP_PDU_RTT2_RESP);
        QueuePdu(EncodeTPPdu(answer, CTPPduBase::GetFixLength(TP_PDU_RTT2_RESP)));
        return;
    }
    const DWORD peerRecv = pdu.GetTotal();
    const DWORD peerInterval = peerRecv - m_dwRTT2PeerRecvMark;
    const DWORD sendInterval = m_dwTotalSend - m_dwRTT2SendMark;
    const DWORD rtt = ProbeTick() - pdu.GetTime();
    // A probe that took much longer than usual says more about queues than loss.
    if (std::llabs(static_cast<LONGLONG>(rtt) - static_cast<LONGLONG>(m_dwCurrentRTT)) <= 50) {
        m_byLossRate = LossPercent(m_dwTotalSend, peerRecv);
        m_byIntervalLossRate = LossPercent(sendInterval, peerInterval);
    }
    // The marks move even when the rates were left alone, so the next interval starts at this
    // answer.
    m_dwRTT2SendMark = m_dwTotalSend;
    m_dwRTT2PeerRecvMark = peerRecv;
}

// The code fixes what arg must point to: a CBindThreadOptParam, a WORD of seconds or a BYTE flag.
// Codes not handled here go to the lower transport.
int CTPBase::SetOption(unsigned int code, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    switch (code) {
    case TP_OPT_BIND_THREAD:
        return BindNetworkThread(*static_cast<CBindThreadOptParam*>(arg));
    case TP_OPT_KEEPALIVE_INTERVAL: {
        const WORD seconds = *static_cast<WORD*>(arg);
        if (seconds == 0 || seconds > kMaxKeepAliveSeconds) {
            RV_LOG_WARN_THIS("keepalive interval out of range=" << seconds);
            return RV_ERROR_INVALID_ARG;
        }
        RV_LOG_INFO_THIS("new keepalive interval=" << seconds);
        // Kept in milliseconds in a WORD, so the product must not pass 65535: 65 seconds fit as
        // 65000, 66 would not.
        m_keepAliveInterval = static_cast<WORD>(seconds * 1000);
        ApplyOnBindThread(code, seconds);
        return RV_OK;
    }
    case TP_OPT_LOSS_STAT:
        m_bLossStat = *static_cast<BYTE*>(arg) != 0;
        return RV_OK;
    default:
        return m_lowerTransport.Get() != nullptr ? m_lowerTransport->SetOption(code, arg) : RV_ERROR_NOT_AVAILABLE;
    }
}

int CTPBase::GetOption(unsigned int code, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    switch (code) {
    case TP_OPT_TRANSPORT_TYPE:
        *static_cast<DWORD*>(arg) = m_connType;
        return RV_OK;
    case TP_OPT_KEEPALIVE_INTERVAL:
        *static_cast<WORD*>(arg) = static_cast<WORD>(m_keepAliveInterval / 1000);
        return RV_OK;
    case TP_OPT_LB_STRATEGY:
        *static_cast<LBStrategy*>(arg) = GetLBStrategy();
        return RV_OK;
    case TP_OPT_GROUP_ID: {
        // Copied under the lock, because ReadMulticastId may swap the string on the network
        // thread.
        CLockObjT<CMutexWrapper> lock(m_groupLock);
        *static_cast<std::string*>(arg) = m_multicastId;
        return RV_OK;
    }
    case TP_OPT_RTT:
        *static_cast<DWORD*>(arg) = m_dwCurrentRTT;
        return RV_OK;
    case TP_OPT_RESERVED_1025:
        return RV_ERROR_NOT_IMPLEMENTED;
    case TP_OPT_LOSS_RATE_TOTAL:
    case TP_OPT_LOSS_RATE_RECENT:
        if (!m_bLossStat) {
            return RV_ERROR_INVALID_STATE;
        }
        *static_cast<DWORD*>(arg) = code == TP_OPT_LOSS_RATE_TOTAL ? m_byLossRate : m_byIntervalLossRate;
        return RV_OK;
    default:
        return m_lowerTransport.Get() != nullptr ? m_lowerTransport->GetOption(code, arg) : RV_ERROR_NOT_AVAILABLE;
    }
}

// Moves an established session to another thread. The lower transport gets the option even if the
// thread is unchanged here, and its result is the one returned.
int CTPBase::BindNetworkThread(CBindThreadOptParam& param)
{
    if (m_status != CS_ESTABLISHED) {
        RV_LOG_WARN_THIS("status is not OK! status=" << m_status);
        return RV_ERROR_INVALID_STATE;
    }
    if (param.m_thread != m_bindThread) {
        m_bindThread = param.m_thread;
        // The timer belongs to the old thread's queue; it starts again on
        // the new one once the lower transport runs there.
        m_timer.Cancel();
        m_timer.Reset();
        param.AddMsg(new CTPScheduleTimerMsg(this));
    }
    return m_lowerTransport.Get() != nullptr ? m_lowerTransport->SetOption(TP_OPT_BIND_THREAD, &param)
                                             : RV_ERROR_NOT_AVAILABLE;
}

// Applies the setting directly on the bind thread, else posts it there; the message holds a
// reference to the session until it has run.
void CTPBase::ApplyOnBindThread(unsigned int code, DWORD value)
{
    if (IsOnBindThread()) {
        ApplySetting(code, value);
        return;
    }
    RV_ASSERT_RETURN_VOID(m_bindThread);
    m_bindThread->GetMsgQueue()->Post(new CTPSettingMsg(this, code, value), IMsgQueue::MP_NORMAL);
}

void CTPBase::ApplySetting(unsigned int code, DWORD /*value*/)
{
    // A handshake's timer takes the new interval at once; an established
    // session's keeps its step.
    if (code == TP_OPT_KEEPALIVE_INTERVAL && m_status == CS_CONNECTED) {
        ScheduleKeepAliveTimer();
    }
}

void CTPBase::ScheduleKeepAliveTimer()
{
    // The division and multiplication cut the interval to whole seconds: 10500 would become 10000.
    m_timer.Schedule(this, CTPClock::Interval(m_keepAliveInterval / 1000 * 1000), 0);
}

// One timer step: probe or keep-alive, the periodic log, then the check for silence. That check
// comes last because it may end the session, and nothing here touches the session afterwards.
void CTPBase::KeepAliveTick()
{
    const LONGLONG now = CTPClock::Now();
    // With an interval of 10000 and the last send at 50000, the session counts as idle from 60000
    // on.
    const bool idle = now >= m_dwLastSendTime + m_keepAliveInterval;
    if (m_bLossStat) {
        // Bytes sent since the last RTT2 answer give a loss rate something to measure; without
        // them a plain RTT probe is enough, and only when idle.
        if (m_dwRTT2SendMark != m_dwTotalSend) {
            SendRTT2();
        } else if (idle) {
            SendRTT();
        }
    } else if (idle) {
        SendKeepAlive();
    }

    if (now > m_dwStatTime) {
        RV_LOG_INFO_THIS("send=" << m_dwTotalSend - m_dwStatSendMark << ", recv=" << m_dwTotalRecv - m_dwStatRecvMark
                                 << ", total send=" << m_dwTotalSend << ", total recv=" << m_dwTotalRecv
                                 << ", cur=" << now << ", last send=" << m_dwLastSendTime
                                 << ", last recvtime=" << m_dwLastRecvTime);
        m_dwStatSendMark = m_dwTotalSend;
        m_dwStatRecvMark = m_dwTotalRecv;
        m_dwStatTime = now + kStatPeriod;
    }

    // Zero means nothing has been received yet, so there is no moment to count the silence from.
    if (m_dwLastRecvTime != 0 && now - m_dwLastRecvTime >= kRecvTimeout) {
        RV_LOG_INFO_THIS("dwCurrent - m_dwLastRecvTime = " << now - m_dwLastRecvTime);
        OnPeerSilent();
    }
}

// The status and lower transport are settled before the sink hears of it, and the sink is called
// last because it may let go of the session.
void CTPBase::OnPeerSilent()
{
    m_timer.Cancel();
    m_status = CS_DISCONNECTED;
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(RV_ERROR_NETWORK_CONNECT_ERROR);
    }
    ITransportSink* sink = TakeSink();
    if (sink != nullptr) {
        sink->OnDisconnect(RV_ERROR_NETWORK_CONNECT_ERROR, this);
    }
}

// Closes without telling the peer or the sink.
void CTPBase::CloseSession()
{
    m_timer.Cancel();
    m_status = CS_DISCONNECTED;
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->Disconnect(0);
    }
}

// For a session that nobody holds a reference to: with no holder, no release would ever delete it.
// Raising the count from 0 to 1 and dropping it again sets off the normal deletion.
void CTPBase::LetGo()
{
    CloseSession();
    if (GetReference() != 0) {
        RV_ASSERT_FAILED("GetReference() == 0");
    }
    // Deletes it from a zero-delay timer.
    AddReference();
    ReleaseReference();
}
