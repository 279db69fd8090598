/*
 * Runs a session over a datagram transport: it sends plain, reliable and per-channel reliable
 * data, parses what arrives, and measures loss and round-trip time. PDUs sent here leave through
 * SendControl, which counts their bytes; reliable segments also go into a send buffer, which
 * HandleNack informs of the peer's ACKs and NACKs. Datagrams enter at OnReceive, which loops over
 * the PDUs in them while HandlePdu picks a handler for each. m_recvPduType, m_recvDataLen and
 * m_recvBuffer carry the parsing state between these steps, and Reset4Recv must run before the
 * next PDU is read.
 */
#include "net/tp/tp_udp_base.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/log_wrapper.h"
#include "net/net_address.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu_rudp.h"

CTPUdpBase::CTPUdpBase(CThreadWrapper* bindThread, const std::string& multicastId, BYTE isServer)
    : CTPBase(bindThread, multicastId, isServer),
      m_nextStatTime(CTPClock::Now() + kStatInterval),
      m_send_buffer(kSendBufferSize, this),
      m_recv_buffer(this),
      m_send_bufferrtt(this),
      m_recv_bufferrtt(this)
{
    m_connType = CT_TP_UDP;
    // Loss is measured while data flows.
    m_bLossStat = true;
    // Gives the channel buffer its starting value; ApplySetting passes on later changes.
    m_recv_bufferrtt.SetCallbackTime(m_nCallbackTime);
}

CTPUdpBase::~CTPUdpBase() = default;

// Sends one unreliable datagram. Empty data is an error here, while the reliable paths accept it
// as nothing to do. The size limit is also tighter by one: a length equal to m_nMaxPackSize is
// refused here but fits a reliable segment.
int CTPUdpBase::SendData(CDataPackage& data)
{
    const DWORD len = data.GetPackageLength();
    if (len == 0) {
        return RV_ERROR_INVALID_STATE;
    }
    if (len >= m_nMaxPackSize) {
        RV_ASSERT_FAILED("dwLen < m_nMaxPackSize");
        return RV_ERROR_INVALID_ARG;
    }
    CTPPduData pdu(&data, len);
    CDataPackagePtr datagram = EncodeTPPdu(pdu, pdu.GetFixLength());
    if (!datagram) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    // Advanced before sending, so the bytes count as consumed even when SendControl returns an
    // error.
    data.AdvancePackageReadPtr(len);
    return SendControl(*datagram);
}

int CTPUdpBase::SendDataByUDP(CDataPackage& data, DataFlag flag, int ttl, unsigned char byChannelID)
{
    // A ttl of 0 wins over the flag: even DF_RELIABLE data then goes out as a plain datagram.
    if (flag == DF_DATAGRAM || ttl == 0) {
        return SendData(data);
    }
    if (flag == DF_RELIABLE) {
        return SendReliableData(data);
    }
    // Channel 0 is not available to callers, because in a NACK or ACK it stands for the reliable
    // stream without channels.
    if (byChannelID != 0) {
        return SendReliableData(data, ttl, byChannelID);
    }
    RV_ASSERT_FAILED("byChannelID > 0");
    return RV_ERROR_FAILURE;
}

// Sends one reliable segment and keeps it for resending. The caller has already put m_dwReliableSN
// into the PDU; this method moves the number on by one on both paths, so the next segment can read
// it directly.
template <class Pdu>
void CTPUdpBase::SendSegment(Pdu& pdu, DWORD headerLen)
{
    CDataPackagePtr segment = EncodeTPPdu(pdu, headerLen);
    if (!segment) {
        // Counted as sent: the peer asks for the number again.
        RV_LOG_ERROR_THIS("out of memory, sn=" << m_dwReliableSN);
        ++m_dwReliableSN;
        return;
    }
    // Loss is mended by sending again, whatever the lower transport says.
    SendControl(*segment);
    // Must follow the send, as the move empties `segment`. SendControl has rewound the package, so
    // the buffer receives it whole, under the number written in its header.
    m_send_buffer.AddData(std::move(segment), m_dwReliableSN++);
}

// Cuts a message into segments of at most m_nMaxPackSize bytes. With a limit of 1000, a message of
// 2500 becomes 1000, 1000 and 500: the first is a split-first segment carrying the total 2500, the
// others are plain ones. A message of exactly 1000 goes as a single plain segment.
int CTPUdpBase::SendReliableData(CDataPackage& data)
{
    if (GetStatus() != CS_ESTABLISHED) {
        return RV_ERROR_INVALID_STATE;
    }
    // Checked once a message: a long one may fill the buffer past its size.
    if (m_send_buffer.IsBufferFulled()) {
        // Nothing was taken from `data`. The flag makes HandleNack call the sink's OnSend once an
        // acknowledgement has made room, so the user knows when to try again.
        m_bNeedOnSend = true;
        return RV_ERROR_PARTIAL_DATA;
    }
    const DWORD total = data.GetPackageLength();
    if (total == 0) {
        return RV_OK;
    }
    // Works on a duplicate, so the caller's read position stays put until all the pieces have been
    // handed out.
    CDataPackagePtr rest(data.DuplicatePackage());
    if (!rest) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    bool first = true;
    while (rest) {
        CDataPackagePtr piece = std::move(rest);
        if (piece->GetPackageLength() > m_nMaxPackSize) {
            // `piece` keeps the first m_nMaxPackSize bytes and `rest` gets what follows. When
            // nothing is left over, `rest` stays null and the loop ends.
            rest.reset(piece->Disjoint(m_nMaxPackSize));
        }
        if (first && total > m_nMaxPackSize) {
            CTPPduRUDPDataSplitFirst pdu(total, m_dwReliableSN, *piece);
            SendSegment(pdu, CTPPduBase::GetFixLength(TP_PDU_RUDP_DATA_SPLIT_FIRST));
        } else {
            CTPPduRUDPData pdu(m_dwReliableSN, *piece);
            SendSegment(pdu, CTPPduBase::GetFixLength(TP_PDU_RUDP_DATA));
        }
        first = false;
    }
    data.AdvancePackageReadPtr(total);
    return RV_OK;
}

// Sends one message on a numbered channel. Messages are not split here, so a longer one than
// m_nMaxPackSize is refused.
int CTPUdpBase::SendReliableData(CDataPackage& data, int /*ttl*/, BYTE channel)
{
    // Slots are made on first use: channel 3 on an empty table creates entries 0 to 3, each
    // starting at sequence number 0.
    if (channel >= m_channelSN.size()) {
        m_channelSN.resize(channel + 1, 0);
    }
    const DWORD len = data.GetPackageLength();
    if (len == 0) {
        return RV_OK;
    }
    if (len > m_nMaxPackSize) {
        RV_ASSERT_FAILED("dwLen <=m_nMaxPackSize");
        return RV_ERROR_INVALID_ARG;
    }
    const DWORD sn = m_channelSN[channel];
    CTPPduRUDPChannelData pdu(sn, channel, data);
    CDataPackagePtr segment = EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_RUDP_CHANNEL_DATA));
    if (!segment) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    m_send_bufferrtt.AddData(*segment, sn, channel);
    SendControl(*segment);
    // Moved on only after the segment was built, so running out of memory leaves no gap in the
    // channel's numbers.
    ++m_channelSN[channel];
    return RV_OK;
}

// Sends an encoded PDU and leaves it unread again, which lets SendSegment store the same package
// and SendDisconn send it several times.
int CTPUdpBase::SendControl(CDataPackage& pdu)
{
    if (m_lowerTransport.Get() == nullptr) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    // Counted before the send and whatever its result, so bytes the lower transport refuses show
    // up as loss in OnRecvRTT2.
    m_dwTotalSend += pdu.GetPackageLength();
    pdu.SavePackageReadPtr();
    const int rv = m_lowerTransport->SendData(pdu);
    pdu.RewindPackage(TRUE);
    return rv;
}

int CTPUdpBase::SendPduData(CDataPackage& pdu)
{
    if (!IsConnect()) {
        return RV_ERROR_INVALID_STATE;
    }
    // The result is dropped: once connected, the caller gets RV_OK even if the lower transport
    // refused the PDU.
    SendControl(pdu);
    return RV_OK;
}

void CTPUdpBase::DeliverData(CDataPackage& data)
{
    if (m_sink != nullptr) {
        m_sink->OnReceive(data, this);
    }
}

void CTPUdpBase::GiveUp(int reason)
{
    OnDisconnect(reason, m_lowerTransport.Get());
}

void CTPUdpBase::ClearBuffers()
{
    m_recv_buffer.Clear();
    m_send_buffer.Clear();
    m_send_bufferrtt.Clear();
}

int CTPUdpBase::SendRTT()
{
    // The interval loss from the last evaluated RTT2 answer holds only until the next RTT probe
    // goes out.
    m_byIntervalLossRate = 0;
    return CTPBase::SendRTT();
}

void CTPUdpBase::OnPeerSilent()
{
    // The peer is told first, while the lower transport is still there to carry the request.
    SendDisconn(RV_ERROR_TIMEOUT);
    CTPBase::OnPeerSilent();
}

// Sends the tick and the bytes sent so far; the answer brings the tick back with the peer's
// received total. The probe's own bytes are not in that figure, as SendControl adds them
// afterwards.
int CTPUdpBase::SendRTT2()
{
    if (GetStatus() != CS_ESTABLISHED) {
        return RV_ERROR_FAILURE;
    }
    CTPPduRTT2 pdu(ProbeTick(), m_dwTotalSend, TP_PDU_RTT2);
    CDataPackagePtr encoded = EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_RTT2));
    if (encoded) {
        SendControl(*encoded);
    }
    return RV_OK;
}

int CTPUdpBase::SendDisconn(int reason)
{
    RV_LOG_INFO_THIS("aReason=" << reason);
    // Makes the request go out once per session: the status changes below before anything is sent,
    // so a repeated call stops here.
    if (GetStatus() == CS_DISCONNECTED) {
        return RV_ERROR_INVALID_STATE;
    }
    SetStatus(CS_DISCONNECTED);
    CTPPduDisconnReq pdu(reason);
    CDataPackagePtr encoded = EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_DISCONN_REQ));
    // The request is not acknowledged, so several copies raise the chance that one arrives.
    for (int i = 0; encoded && i < kDisconnCopies; ++i) {
        SendControl(*encoded);
    }
    // Nothing is sent again after the disconnect, so the stored segments can go.
    m_send_buffer.Clear();
    m_send_bufferrtt.Clear();
    return RV_OK;
}

void CTPUdpBase::OnRecvDisconn(int reason)
{
    // Before the handshake there is nothing to end.
    if ((m_bServer && GetStatus() == CS_CONNECTED) || (!m_bServer && GetStatus() == CS_DISCONNECTED)) {
        return;
    }
    RV_LOG_INFO_THIS("Normal disconnect, aReason = " << reason);
    EndSession(reason);
}

void CTPUdpBase::OnDisconnect(int reason, ITransport* /*lower*/)
{
    RV_LOG_INFO_THIS("aReason=" << reason);
    EndSession(reason);
}

// Closes the session before the sink hears of it, so the user's OnDisconnect already meets a
// closed session. Without a sink the end stays silent.
void CTPUdpBase::EndSession(int reason)
{
    CloseSession();
    ITransportSink* sink = TakeSink();
    if (sink != nullptr) {
        sink->OnDisconnect(reason, this);
    }
}

// Both callbacks do nothing at this level; CTPServerT overrides them for accepted sessions.
void CTPUdpBase::OnConnectIndication(int /*result*/, ITransport* /*transport*/, IAcceptorConnectorId* /*id*/) {}

void CTPUdpBase::OnTimer(CTimerWrapper* /*timer*/) {}

void CTPUdpBase::OnRecvRTT(CTPPduRTT& pdu)
{
    if (pdu.GetType() == TP_PDU_RTT_RESP) {
        // The peer sends back the tick we wrote, so both values come from our own clock and the
        // two machines need not agree on time.
        UpdateRTT(ProbeTick() - pdu.GetTime());
        return;
    }
    // The received request is turned into the answer and sent back.
    pdu.SetResponse();
    CDataPackagePtr answer = EncodeTPPdu(pdu, CTPPduBase::GetFixLength(TP_PDU_RTT_RESP));
    if (answer) {
        SendControl(*answer);
    }
}

// Answers the peer's loss probe, or evaluates the answer to ours. Loss is found by comparing the
// bytes we sent with those the peer says it received, once over the whole session and once since
// the last evaluated answer.
void CTPUdpBase::OnRecvRTT2(CTPPduRTT2& pdu)
{
    if (pdu.GetType() == TP_PDU_RTT2) {
        CTPPduRTT2 answer(pdu.GetTime(), m_dwTotalRecv, TP_PDU_RTT2_RESP);
        CDataPackagePtr encoded = EncodeTPPdu(answer, CTPPduBase::GetFixLength(TP_PDU_RTT2_RESP));
        if (encoded) {
            SendControl(*encoded);
        }
        return;
    }
    const LONGLONG now = CTPClock::Now();
    // Once a minute: shorter periods measure the queues more than the loss.
    if (now < m_nextStatTime) {
        return;
    }
    m_nextStatTime = now + kStatInterval;
    const DWORD peerRecv = pdu.GetTotal();
    // Unsigned differences against the last marks. If the marks stood at 100000 sent and 90000
    // received, and the totals are now 150000 and 138000, the intervals are 50000 and 48000.
    const DWORD recvInterval = peerRecv - m_dwRTT2PeerRecvMark;
    const DWORD sendInterval = m_dwTotalSend - m_dwRTT2SendMark;
    // Stays right when the tick wraps: sent at 0xFFFFFFF0 and answered at 0x10 gives 32.
    const DWORD sample = ProbeTick() - pdu.GetTime();
    // Widened before subtracting, so a drop from 120 to 80 gives 40 and not a huge unsigned
    // number. Used only for the log.
    const LONGLONG diff = std::llabs(static_cast<LONGLONG>(sample) - static_cast<LONGLONG>(m_dwCurrentRTT));
    m_dwCurrentRTT = sample;
    m_byLossRate = LossPercent(m_dwTotalSend, peerRecv);
    BYTE intervalLoss = LossPercent(sendInterval, recvInterval);
    // Few bytes make a poor sample.
    if (intervalLoss > m_byLossRate && sendInterval < 40960) {
        intervalLoss = m_byLossRate;
    }
    // For example, 20 percent over an interval of 30000 bytes with 5 percent overall is stored as
    // 5; from 40960 bytes on, the 20 would stand.
    m_byIntervalLossRate = intervalLoss;
    // Both marks must move together, or the next two intervals would cover different stretches of
    // time.
    m_dwRTT2SendMark = m_dwTotalSend;
    m_dwRTT2PeerRecvMark = peerRecv;
    RV_LOG_INFO_THIS("dwDiff=" << diff << ", rtt time=" << sample << ", dwRecvTotal=" << peerRecv
                               << ", sendTotal=" << m_dwTotalSend << ", recvinterval=" << recvInterval
                               << ", send interval=" << sendInterval << ", lost rate=" << int(m_byLossRate)
                               << ", lost rate interval=" << int(m_byIntervalLossRate));
}

// `arg` must point to a WORD for the packet size and the callback time, and to a BYTE for the
// order. The value is read here, and ApplySetting makes the change.
int CTPUdpBase::SetOption(unsigned int code, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    switch (code) {
    case TP_OPT_MAX_PACKET_SIZE: {
        const WORD size = *static_cast<WORD*>(arg);
        // Splitting needs at least a byte a segment.
        if (size == 0) {
            return RV_ERROR_INVALID_ARG;
        }
        // A size above the cap is lowered to it, not refused.
        ApplyOnBindThread(code, std::min(size, kMaxPackSizeCap));
        return RV_OK;
    }
    case TP_OPT_RECV_CALLBACK_TIME:
        ApplyOnBindThread(code, *static_cast<WORD*>(arg));
        return RV_OK;
    case TP_OPT_RECV_ORDER:
        ApplyOnBindThread(code, *static_cast<BYTE*>(arg));
        return RV_OK;
    default:
        return CTPBase::SetOption(code, arg);
    }
}

void CTPUdpBase::ApplySetting(unsigned int code, DWORD value)
{
    switch (code) {
    case TP_OPT_MAX_PACKET_SIZE:
        // SendReliableData reads the limit again for each piece, so it must not change from
        // another thread in the middle of a message.
        m_nMaxPackSize = static_cast<WORD>(value);
        return;
    case TP_OPT_RECV_CALLBACK_TIME:
        m_nCallbackTime = static_cast<WORD>(value);
        m_recv_bufferrtt.SetCallbackTime(m_nCallbackTime);
        return;
    case TP_OPT_RECV_ORDER:
        m_recv_bufferrtt.SetOrder(static_cast<BYTE>(value));
        return;
    default:
        CTPBase::ApplySetting(code, value);
    }
}

int CTPUdpBase::GetOption(unsigned int code, void* arg)
{
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    if (code == TP_OPT_TRANSPORT_SND_BUF_LEN) {
        *static_cast<int*>(arg) = static_cast<int>(m_send_buffer.BufSize());
        return RV_OK;
    }
    return CTPBase::GetOption(code, arg);
}

void CTPUdpBase::OnReceive(CDataPackage& data, ITransport* lower)
{
    if (!IsOnBindThread()) {
        RV_ASSERT_FAILED("IsEqualCurrentThread(m_bindThread->GetId())");
    }
    m_dwLastRecvTime = CTPClock::Now();
    // This total goes back to the peer in RTT2 answers. It is raised before parsing, so a datagram
    // counts as received even if it is then dropped.
    m_dwTotalRecv += data.GetPackageLength();
    CDataPackage* copy = data.DuplicatePackage();
    if (copy == nullptr) {
        RV_LOG_ERROR_THIS("out of memory, datagram dropped, len=" << data.GetPackageLength());
        return;
    }
    // An earlier call may have returned with bytes unread, for example after a connect request;
    // the new datagram goes behind them to keep the order.
    if (m_recvBuffer) {
        m_recvBuffer->Append(copy);
    } else {
        m_recvBuffer.reset(copy);
    }

    while (m_recvBuffer && m_recvBuffer->GetPackageLength() > 0) {
        // The type is read only when none is pending; Reset4Recv clears it after each handled PDU.
        if (m_recvPduType == kNoPduType && !GetPduType()) {
            RV_LOG_ERROR_THIS("invalid pdu type=" << static_cast<int>(m_recvPduType));
            m_recvBuffer.reset();
            Reset4Recv();
            OnDisconnect(RV_ERROR_NOT_AVAILABLE, lower);
            return;
        }
        switch (HandlePdu()) {
        case RecvStep::Next:
            // A handler or the user may have ended the session or moved it.
            if (!IsConnect() || !IsOnBindThread()) {
                return;
            }
            continue;
        case RecvStep::Return:
            return;
        case RecvStep::Invalid:
            OnInvalidPdu(lower, false);
            return;
        case RecvStep::InvalidSendDisconn:
            OnInvalidPdu(lower, true);
            return;
        }
    }
    m_recvBuffer.reset();
}

// The type byte has already been taken, hence the minus one. A plain reliable header is 1 + 4 + 2
// = 7 bytes, so 6 must remain.
bool CTPUdpBase::HasFixedPart() const
{
    return m_recvBuffer->GetPackageLength() >= m_recvPduLen - 1;
}

CDataPackagePtr CTPUdpBase::TakeData(DWORD len)
{
    // A null result means a malformed PDU to the callers: data must not be empty, and it must be
    // here completely, as it does not continue in a later datagram.
    if (len == 0 || m_recvBuffer->GetPackageLength() < len) {
        return nullptr;
    }
    // Ownership is released first because ReclaimGarbage returns the head to use from now on,
    // which need not be the old one.
    CDataPackagePtr head(m_recvBuffer.release()->ReclaimGarbage());
    // With 100 bytes unread and a length of 60, `head` keeps 60 and the receive buffer holds the
    // other 40. It may end up null, which OnReceive's loop checks.
    m_recvBuffer.reset(head->Disjoint(len));
    return head;
}

bool CTPUdpBase::AttachData(CTPPduRUDPData& pdu)
{
    m_recvDataLen = pdu.GetDataLen();
    CDataPackagePtr data = TakeData(m_recvDataLen);
    if (!data) {
        // The parsing state is left as it is, so OnInvalidPdu can still log the type and length.
        return false;
    }
    pdu.SetData(std::move(data));
    Reset4Recv();
    return true;
}

// Checks whether the pending PDU fits the session's role and status, then decodes it. Data, NACK
// and ACK before the session is established end it with a disconnect request to the peer; a
// connect request to a client, or a connect response to a server, ends it without one.
CTPUdpBase::RecvStep CTPUdpBase::HandlePdu()
{
    const BYTE type = m_recvPduType;
    const bool established = GetStatus() == CS_ESTABLISHED;
    switch (type) {
    case TP_PDU_CONN_REQ:
        return m_bServer ? HandleConnReq() : RecvStep::Invalid;
    case TP_PDU_DATA:
    case TP_PDU_LARGE_DATA:
        return established ? HandleData() : RecvStep::InvalidSendDisconn;
    case TP_PDU_RUDP_DATA:
    case TP_PDU_RUDP_DATA_SPLIT_FIRST:
        if (!established) {
            return RecvStep::InvalidSendDisconn;
        }
        if (type == TP_PDU_RUDP_DATA) {
            // Allocated because the receive buffer takes ownership of the segment. Channel
            // segments are passed by reference and live on the stack.
            return HandleReliableData(new CTPPduRUDPData(type));
        }
        return HandleReliableData(new CTPPduRUDPDataSplitFirst());
    case TP_PDU_NACK:
    case TP_PDU_ACK:
        return established ? HandleNack() : RecvStep::InvalidSendDisconn;
    case TP_PDU_RUDP_CHANNEL_DATA: {
        if (!established) {
            return RecvStep::InvalidSendDisconn;
        }
        CTPPduRUDPChannelData pdu(type);
        return HandleChannelData(pdu);
    }
    case TP_PDU_RUDP_CHANNEL_DATA_SPLIT_FIRST: {
        if (!established) {
            return RecvStep::InvalidSendDisconn;
        }
        CTPPduRUDPChannelDataSplitFirst pdu;
        return HandleChannelData(pdu);
    }
    default:
        break;
    }

    // The control PDUs: fixed part only.
    if (!HasFixedPart() || (type == TP_PDU_CONN_RESP && m_bServer)) {
        return RecvStep::Invalid;
    }
    switch (type) {
    case TP_PDU_CONN_RESP: {
        CTPPduConnResp pdu;
        pdu.DecodeFixLength(*m_recvBuffer);
        Reset4Recv();
        OnRecvConnResp();
        return RecvStep::Next;
    }
    case TP_PDU_DISCONN_REQ: {
        CTPPduDisconnReq pdu;
        pdu.DecodeFixLength(*m_recvBuffer);
        // Here as in the other cases the state is reset before the handler runs, since the handler
        // may end the session or call the user.
        Reset4Recv();
        OnRecvDisconn(pdu.GetReason());
        return RecvStep::Return;
    }
    case TP_PDU_KEEPALIVE:
        Reset4Recv();
        OnRecvKeepAlive();
        return RecvStep::Next;
    case TP_PDU_RTT:
    case TP_PDU_RTT_RESP: {
        CTPPduRTT pdu(type);
        pdu.DecodeFixLength(*m_recvBuffer);
        Reset4Recv();
        OnRecvRTT(pdu);
        return RecvStep::Next;
    }
    // Leaves the RTT2 probe and its answer; OnRecvRTT2 tells them apart by type.
    default: {
        CTPPduRTT2 pdu(type);
        pdu.DecodeFixLength(*m_recvBuffer);
        Reset4Recv();
        OnRecvRTT2(pdu);
        return RecvStep::Next;
    }
    }
}

CTPUdpBase::RecvStep CTPUdpBase::HandleConnReq()
{
    if (!HasFixedPart()) {
        return RecvStep::Invalid;
    }
    CTPPduConnReq pdu;
    pdu.DecodeFixLength(*m_recvBuffer);
    m_recvDataLen = pdu.GetMulticastIDLen();
    // An ID of length 0 passes, unlike empty data in TakeData.
    if (m_recvDataLen > m_recvBuffer->GetPackageLength()) {
        return RecvStep::Invalid;
    }
    ReadMulticastId(m_recvDataLen);
    Reset4Recv();
    ReclaimRecvBuffer();
    OnRecvConnReq();
    // Stops the loop, because OnRecvConnReq may have handed the session to a listener. Bytes still
    // unread wait for the next OnReceive.
    return RecvStep::Return;
}

CTPUdpBase::RecvStep CTPUdpBase::HandleData()
{
    if (!HasFixedPart()) {
        return RecvStep::InvalidSendDisconn;
    }
    CTPPduData pdu(m_recvPduType);
    pdu.DecodeFixLength(*m_recvBuffer);
    m_recvDataLen = pdu.GetDataLen();
    // Only warns: the data still has to be taken out of the buffer so that the next PDU is found,
    // and DeliverData then drops it.
    if (m_sink == nullptr) {
        RV_LOG_WARN_THIS("can't get the sink,discard data, len =" << m_recvDataLen);
    }
    CDataPackagePtr data = TakeData(m_recvDataLen);
    if (!data) {
        return RecvStep::InvalidSendDisconn;
    }
    Reset4Recv();
    DeliverData(*data);
    return RecvStep::Next;
}

CTPUdpBase::RecvStep CTPUdpBase::HandleReliableData(CTPPduRUDPData* segment)
{
    std::unique_ptr<CTPPduRUDPData> pdu(segment);
    if (!HasFixedPart()) {
        return RecvStep::Invalid;
    }
    if (pdu->GetType() == TP_PDU_RUDP_DATA_SPLIT_FIRST) {
        // The cast picks the decoder that also reads the total length. A first segment of 1400
        // bytes needs a total of at least 1401.
        auto& first = static_cast<CTPPduRUDPDataSplitFirst&>(*pdu);
        first.DecodeFixLength(*m_recvBuffer);
        // A split message is longer than its first segment, and bounded.
        if (first.GetTotalLen() <= first.GetDataLen() || first.GetTotalLen() > CUdpRecvBuffer::kMaxTotal) {
            RV_LOG_ERROR_THIS("invalid total length=" << first.GetTotalLen());
            return RecvStep::Invalid;
        }
    } else {
        pdu->DecodeFixLength(*m_recvBuffer);
    }
    if (!AttachData(*pdu)) {
        return RecvStep::Invalid;
    }
    m_recv_buffer.RecvData(std::move(pdu));
    return RecvStep::Next;
}

CTPUdpBase::RecvStep CTPUdpBase::HandleChannelData(CTPPduRUDPChannelData& pdu)
{
    if (!HasFixedPart()) {
        return RecvStep::Invalid;
    }
    if (pdu.GetType() == TP_PDU_RUDP_CHANNEL_DATA_SPLIT_FIRST) {
        static_cast<CTPPduRUDPChannelDataSplitFirst&>(pdu).DecodeFixLength(*m_recvBuffer);
    } else {
        pdu.DecodeFixLength(*m_recvBuffer);
    }
    if (!AttachData(pdu)) {
        return RecvStep::Invalid;
    }
    m_recv_bufferrtt.RecvData(pdu);
    return RecvStep::Next;
}

CTPUdpBase::RecvStep CTPUdpBase::HandleNack()
{
    if (!HasFixedPart()) {
        return RecvStep::Invalid;
    }
    CTPPduNACK nack(m_recvPduType);
    nack.DecodeFixLength(*m_recvBuffer);
    if (nack.GetType() == TP_PDU_NACK) {
        // Checked before DecodeOther reads: a count of 20 needs 80 more bytes.
        if (nack.GetDataLen() > m_recvBuffer->GetPackageLength()) {
            return RecvStep::Invalid;
        }
        nack.DecodeOther(*m_recvBuffer);
    }
    Reset4Recv();
    // Channel numbers have their own sequences, so the answer must reach the buffer of the same
    // kind.
    if (nack.GetChannelID() != 0) {
        m_send_bufferrtt.Ack(nack);
        return RecvStep::Next;
    }
    if (m_send_buffer.Ack(nack) && m_bNeedOnSend && m_sink != nullptr) {
        // Cleared before the callback: OnSend may send at once, fill the buffer and set the flag
        // again, and that request must not be lost.
        m_bNeedOnSend = false;
        m_sink->OnSend(this);
    }
    return RecvStep::Next;
}

void CTPUdpBase::OnInvalidPdu(ITransport* lower, bool sendDisconn)
{
    CNetAddress peer;
    if (m_lowerTransport.Get() != nullptr) {
        m_lowerTransport->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &peer);
    }
    RV_LOG_ERROR_THIS("Invalid PDU type,byType=" << static_cast<int>(m_recvPduType) << ", status=" << GetStatus()
                                                 << ", dwDataLen=" << m_recvDataLen
                                                 << ", peer addr=" << peer.GetIpDisplayName());
    // The rest of the datagram goes with the session.
    m_recvBuffer.reset();
    Reset4Recv();
    if (sendDisconn) {
        // Has to precede OnDisconnect, which closes the session and with it the way to the peer.
        SendDisconn(0);
    }
    OnDisconnect(RV_ERROR_NOT_AVAILABLE, lower);
}
