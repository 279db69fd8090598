/*
 * Carries an owner's messages over a lower transport as WebSocket frames and turns received bytes
 * back into messages. Outgoing data is cut into frames by SendPayload; SendFrame hands each one
 * down or parks it in m_send_pending until OnSend flushes it. Incoming bytes go through
 * m_recv_frame to HandleFrame, which joins fragments in m_waiting_data and gives finished messages
 * to the sink. m_state decides who hears of an ending: Closed notifies the sink only when the link
 * was open, and SendDisconnect leaves the lower connection up while its close frame still waits.
 */
#include "http/web_socket_transport.h"

#include <algorithm>
#include <new>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "net/connection_types.h"

namespace {

constexpr WORD kCloseNormal = 1000;
constexpr WORD kCloseGoingAway = 1001;
// A control frame carries at most 125 payload bytes, and the two-byte close code takes the first
// of them.
constexpr size_t kMaxCloseReason = 123;

// A close code the peer accepts: the owner's reason when it is one, else 1000.
WORD CloseCodeFor(int reason)
{
    // The range is tested before the cast: 70000 cut to a WORD would become 4464 and pass. A
    // reason of 0 or 10001 gives 1000, while 4001 goes out unchanged.
    return reason >= 1000 && reason <= 4999 ? static_cast<WORD>(reason) : kCloseNormal;
}

}  // namespace

// The send tick is copied from the receive tick, which works only while m_last_recv_tick is
// declared before m_last_send_tick in the class.
CWebSocketTransport::CWebSocketTransport()
    : m_mask_output(1), m_last_recv_tick(get_tick_count()), m_last_send_tick(m_last_recv_tick)
{
}

CWebSocketTransport::CWebSocketTransport(ITransport* pTransport, const std::string& cookie,
                                         const std::string& extensions)
    : m_cookie(cookie),
      m_extensions(extensions),
      m_state(STATE_OPEN),
      m_last_recv_tick(get_tick_count()),
      m_last_send_tick(m_last_recv_tick)
{
    int lowWater = 1;
    pTransport->SetOption(TP_OPT_TRANSPORT_RCVLOWAT, &lowWater);
    // Stored before OpenWithSink, so a callback during that call would already find the lower
    // connection.
    m_transport = pTransport;
    m_transport->OpenWithSink(this);
}

CWebSocketTransport::~CWebSocketTransport()
{
    RV_LOG_INFO_THIS("state=" << m_state);
    // No close frame is sent here and the sink is not told; an owner that wants a proper close
    // calls Disconnect before its last release.
    CloseLower();
    delete m_upgrade;
    m_ping_timer.Cancel();
    m_upgrade_timer.Cancel();
    if (m_waiting_data != nullptr) {
        m_waiting_data->DestroyPackage();
    }
    if (m_send_pending != nullptr) {
        m_send_pending->DestroyPackage();
    }
}

int CWebSocketTransport::ConnectWS(const std::string& url)
{
    // m_upgrade also marks a handshake as in progress. It stays set until OnTimer deletes it, so a
    // retry made inside the OnDisconnect callback of a failed handshake is refused.
    RV_ASSERT_RETURN(!m_upgrade, RV_ERROR_FAILURE);
    m_state = STATE_CONNECTING;
    m_upgrade = new (std::nothrow) CHttpUpgrade();
    RV_ASSERT_RETURN(m_upgrade, RV_ERROR_OUT_OF_MEMORY);
    const int rv = m_upgrade->Upgrade(url, this);
    if (RV_FAILED(rv)) {
        // Nothing calls back for a handshake that never started.
        delete m_upgrade;
        m_upgrade = nullptr;
    }
    return rv;
}

void CWebSocketTransport::OnUpgrade(int result, ITransport* pTransport)
{
    if (m_upgrade != nullptr) {
        // The handshake object goes later, never inside its own callback.
        m_upgrade_timer.Schedule(this, CTimeValueWrapper(1L), 1);
    }
    if (result != RV_OK || pTransport == nullptr) {
        if (m_sink != nullptr) {
            m_sink->OnDisconnect(result, this);
        }
        return;
    }
    if (m_state == STATE_CLOSED_HERE) {
        // The owner closed the link while it was being opened.
        pTransport->Disconnect(0);
        return;
    }
    m_transport = pTransport;
    m_transport->OpenWithSink(this);
    m_state = STATE_OPEN;
    // Both ticks restart here, so time spent on the handshake does not count as silence.
    m_last_recv_tick = m_last_send_tick = get_tick_count();
    if (m_sink != nullptr) {
        m_sink->OnSend(this);
    }
}

int CWebSocketTransport::OpenWithSink(ITransportSink* sink)
{
    m_sink = sink;
    return RV_OK;
}

int CWebSocketTransport::SendData(CDataPackage& data)
{
    if (!m_transport) {
        return RV_ERROR_PARTIAL_DATA;
    }
    return m_binary ? SendBinaryData(data) : SendUTF8(data.FlattenPackage());
}

int CWebSocketTransport::SendBinaryData(CDataPackage& data)
{
    RV_ASSERT_RETURN(data.GetPackageLength(), RV_OK);
    // A new message is refused whole while earlier frames wait. The owner keeps it and tries again
    // after OnSend, which reaches the sink once m_send_pending is empty.
    if (m_send_pending != nullptr) {
        return RV_ERROR_PARTIAL_DATA;
    }
    return SendPayload(data, 1);
}

int CWebSocketTransport::SendUTF8(const std::string& strData)
{
    RV_ASSERT_RETURN(!strData.empty(), RV_OK);
    if (m_send_pending != nullptr) {
        return RV_ERROR_PARTIAL_DATA;
    }
    const DWORD size = static_cast<DWORD>(strData.size());
    CDataPackage data(size, strData.data(), CDataPackage::DONT_DELETE, size);
    return SendPayload(data, 0);
}

int CWebSocketTransport::SendPayload(CDataPackage& data, unsigned char binary)
{
    const unsigned char opcode = binary ? CWebSocketFrame::OPCODE_BINARY : CWebSocketFrame::OPCODE_TEXT;
    const DWORD size = data.GetPackageLength();
    // A fragment size of 0 selects the default, which also keeps the division below from dividing
    // by zero.
    const DWORD fragment = m_fragment_size > 0 ? m_fragment_size : kDefaultFragmentSize;
    if (size <= fragment) {
        CWebSocketFrame frame(opcode, m_mask_output, &data, 1);
        return SendFrame(frame);
    }
    // size / fragment + 1 frames; the last, maybe empty, has FIN.
    const DWORD frames = size / fragment + 1;
    // With a fragment of 16364, 40000 bytes make 40000 / 16364 + 1 = 3 frames of 16364, 16364 and
    // 7272 bytes. 32728 bytes also make 3: two full ones, then a null piece that becomes an empty
    // frame with FIN.
    CDataPackage* rest = data.DuplicatePackage();
    RV_ASSERT_RETURN(rest, RV_ERROR_OUT_OF_MEMORY);
    for (DWORD k = 0; k < frames; ++k) {
        CDataPackage* piece = rest;
        rest = nullptr;
        // Strictly greater, so a piece of exactly the fragment size stays whole and rest remains
        // null for the next round.
        if (piece != nullptr && piece->GetPackageLength() > fragment) {
            rest = piece->Disjoint(fragment);
        }
        const BOOL last = k + 1 == frames;
        const unsigned char type =
            k == 0 ? opcode : static_cast<unsigned char>(CWebSocketFrame::OPCODE_CONTINUATION);
        CWebSocketFrame frame(type, m_mask_output, piece, last ? 1 : 0);
        // The frame holds its own duplicate, so the piece can go before the frame is sent.
        if (piece != nullptr) {
            piece->DestroyPackage();
        }
        SendFrame(frame);
    }
    return RV_OK;
}

int CWebSocketTransport::SendFrame(CWebSocketFrame& frame)
{
    CDataPackage* encoded = nullptr;
    if (RV_FAILED(frame.Encode(encoded)) || encoded == nullptr) {
        return RV_OK;
    }
    if (m_send_pending != nullptr) {
        // Behind what waits, so frames never overtake one another.
        m_send_pending->Append(encoded);
        return RV_OK;
    }
    if (!m_transport) {
        encoded->DestroyPackage();
        return RV_OK;
    }
    // The chain from Encode belongs to this method: it is destroyed once the lower connection took
    // it, else it becomes m_send_pending. RV_OK then means queued, and a caller that sent the data
    // again would double it.
    const int rv = m_transport->SendData(*encoded);
    if (rv == RV_OK) {
        encoded->DestroyPackage();
    } else {
        m_send_pending = encoded;
    }
    if (rv == RV_OK || rv == RV_ERROR_PARTIAL_DATA) {
        m_last_send_tick = get_tick_count();
    }
    return RV_OK;
}

void CWebSocketTransport::SendPing()
{
    // Behind waiting data a ping would only lengthen the queue, so this round is skipped.
    if (m_send_pending != nullptr) {
        return;
    }
    CWebSocketFrame frame(CWebSocketFrame::OPCODE_PING, m_mask_output, nullptr, 1);
    SendFrame(frame);
}

void CWebSocketTransport::SendPong(CDataPackage* payload)
{
    // A client's frames are all masked, its pongs too.
    CWebSocketFrame frame(CWebSocketFrame::OPCODE_PONG, m_mask_output, payload, 1);
    SendFrame(frame);
}

void CWebSocketTransport::SendDisconnect(int code, const std::string& strReason)
{
    if (!m_transport) {
        return;
    }
    RV_ASSERT_RETURN_VOID(strReason.length() <= kMaxCloseReason);
    CWebSocketFrame frame(CWebSocketFrame::OPCODE_CLOSE, m_mask_output, nullptr, 1);
    frame.SetClose(static_cast<WORD>(code), strReason);
    SendFrame(frame);
    // Set before the queue is checked: with nothing waiting the lower connection closes right
    // here, otherwise OnSend closes it after the flush.
    m_closeSent = true;
    if (m_send_pending == nullptr) {
        CloseLower();
    }
}

void CWebSocketTransport::CloseLower()
{
    if (m_transport) {
        m_transport->Disconnect(0);
        m_transport = nullptr;
    }
}

int CWebSocketTransport::SetOption(unsigned int code, void* value)
{
    RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
    // value is read as the option's own type, a single byte for WS_OPT_BINARY but a whole DWORD
    // for WS_OPT_FRAGMENT_SIZE, so the caller must point at exactly that type.
    switch (code) {
    case WS_OPT_FRAGMENT_SIZE:
        m_fragment_size = *static_cast<DWORD*>(value);
        return RV_OK;
    case WS_OPT_MASK_OUTPUT:
        m_mask_output = *static_cast<BYTE*>(value);
        return RV_OK;
    case WS_OPT_BINARY:
        m_binary = *static_cast<BYTE*>(value);
        return RV_OK;
    case WS_OPT_PING_PERIOD: {
        const int seconds = *static_cast<int*>(value);
        // Cancelling first lets a new period replace the old one; zero or less leaves the timer
        // off. No keep-alive runs until this option has been set.
        m_ping_timer.Cancel();
        if (seconds > 0) {
            m_ping_timer.Schedule(this, CTimeValueWrapper(static_cast<long>(seconds)), 0);
        }
        return RV_OK;
    }
    default:
        return m_transport ? m_transport->SetOption(code, value) : RV_ERROR_FAILURE;
    }
}

int CWebSocketTransport::GetOption(unsigned int code, void* value)
{
    RV_ASSERT_RETURN(value, RV_ERROR_INVALID_ARG);
    switch (code) {
    case WS_OPT_FRAGMENT_SIZE:
        *static_cast<DWORD*>(value) = m_fragment_size;
        return RV_OK;
    case WS_OPT_MASK_OUTPUT:
        *static_cast<BYTE*>(value) = m_mask_output;
        return RV_OK;
    case WS_OPT_BINARY:
        *static_cast<BYTE*>(value) = m_binary;
        return RV_OK;
    default:
        return m_transport ? m_transport->GetOption(code, value) : RV_ERROR_FAILURE;
    }
}

int CWebSocketTransport::Disconnect(int reason)
{
    // While still connecting there is no peer to send a close frame to; STATE_CLOSED_HERE then
    // makes OnUpgrade drop the connection when it arrives.
    if (m_state == STATE_OPEN) {
        SendDisconnect(CloseCodeFor(reason), std::string());
    }
    m_state = STATE_CLOSED_HERE;
    // Without a sink the owner gets no OnDisconnect for its own close. A close frame still waiting
    // goes out later through OnSend.
    m_sink = nullptr;
    m_ping_timer.Cancel();
    m_upgrade_timer.Cancel();
    return RV_OK;
}

void CWebSocketTransport::OnReceive(CDataPackage& data, ITransport* /*transport*/)
{
    m_last_recv_tick = get_tick_count();
    int rv = m_recv_frame.Decode(data);
    // One read may hold several frames, so Continue runs until it reports 10013. When HandleFrame
    // returns false the link is finished and the remaining bytes are left undecoded.
    while (rv == RV_OK) {
        if (!HandleFrame()) {
            return;
        }
        rv = m_recv_frame.Continue();
    }
    if (rv != RV_ERROR_PARTIAL_DATA) {
        RV_LOG_WARN_THIS("rv = " << rv);
        // Only 1009 is passed on as it is; other failures, such as 10007, are no close codes for a
        // peer and go out as 1002.
        DropTransport(rv == CWebSocketFrame::CLOSE_MESSAGE_TOO_BIG ? rv : CWebSocketFrame::CLOSE_PROTOCOL_ERROR);
    }
}

bool CWebSocketTransport::HandleFrame()
{
    const unsigned char opcode = m_recv_frame.GetType();
    CDataPackage* payload = m_recv_frame.GetPayload();
    // Opcodes 8 and up pass this test, so a ping or close may arrive between the fragments of a
    // message.
    if (opcode >= CWebSocketFrame::OPCODE_TEXT && opcode <= 7 && m_waiting_data != nullptr) {
        RV_LOG_WARN_THIS("invalid frame pcode=" << int(opcode) << " received in middle of fragmented message");
        DropTransport(CWebSocketFrame::CLOSE_PROTOCOL_ERROR);
        return false;
    }
    switch (opcode) {
    case CWebSocketFrame::OPCODE_CONTINUATION: {
        if (m_waiting_data == nullptr) {
            RV_LOG_WARN_THIS("wrong continue");
            DropTransport(CWebSocketFrame::CLOSE_PROTOCOL_ERROR);
            return false;
        }
        // An empty last fragment is sound: a message of a whole number of fragments ends so.
        if (payload != nullptr) {
            // The sum cannot overflow: the collected part and one payload are each at most 16 MiB,
            // so together at most 32 MiB.
            if (m_waiting_data->GetPackageLength() + payload->GetPackageLength() > kMaxMessageSize) {
                RV_LOG_WARN_THIS("message above " << kMaxMessageSize);
                DropTransport(CWebSocketFrame::CLOSE_MESSAGE_TOO_BIG);
                return false;
            }
            m_waiting_data->Append(payload->DuplicatePackage());
        }
        if (!m_recv_frame.IsFin()) {
            return true;
        }
        // Detached before delivery, so m_waiting_data is already clear while the sink runs.
        CDataPackage* message = m_waiting_data;
        m_waiting_data = nullptr;
        Deliver(message);
        message->DestroyPackage();
        // The sink may have called Disconnect in its callback; false then stops the decoding loop
        // in OnReceive.
        return m_state == STATE_OPEN;
    }
    case CWebSocketFrame::OPCODE_CLOSE:
        CloseLower();
        Closed(STATE_CLOSED_THERE, 0);
        return false;
    // Control frames are no messages: a ping's payload goes back in the
    // pong, which the peer matches against its ping; a pong ends there.
    case CWebSocketFrame::OPCODE_PING:
        SendPong(payload);
        return true;
    case CWebSocketFrame::OPCODE_PONG:
        return true;
    default:
        break;
    }
    if (m_recv_frame.IsFin()) {
        // The sink gets the frame's own payload, which Continue releases afterwards, so it must
        // duplicate what it wants to keep.
        Deliver(payload);
        return m_state == STATE_OPEN;
    }
    if (m_waiting_data != nullptr) {
        RV_ASSERT_FAILED("!m_waiting_data");
        m_waiting_data->DestroyPackage();
        m_waiting_data = nullptr;
    }
    if (payload == nullptr) {
        RV_ASSERT_FAILED("m_waiting_data");
        RV_LOG_WARN_THIS("wrong utf8/binary data");
        DropTransport(CWebSocketFrame::CLOSE_PROTOCOL_ERROR);
        return false;
    }
    // Duplicated because the message outlives this frame's payload, which goes with the next
    // Continue.
    m_waiting_data = payload->DuplicatePackage();
    return true;
}

void CWebSocketTransport::Deliver(CDataPackage* payload)
{
    // An empty message ends here without the sink hearing of it.
    if (payload != nullptr && payload->GetPackageLength() > 0 && m_sink != nullptr) {
        m_sink->OnReceive(*payload, this);
    }
}

void CWebSocketTransport::DropTransport(int code)
{
    RV_LOG_INFO_THIS("code=" << code);
    SendDisconnect(code, std::string());
    Closed(STATE_CLOSED_HERE, code);
}

void CWebSocketTransport::Closed(State state, int reason)
{
    // Read before m_state changes, so a second ending stays silent. The new state is in place
    // before the callback, so a Disconnect made there sends no further close frame.
    const bool wasOpen = m_state == STATE_OPEN;
    m_state = state;
    m_ping_timer.Cancel();
    if (wasOpen && m_sink != nullptr) {
        m_sink->OnDisconnect(reason, this);
    }
}

void CWebSocketTransport::OnSend(ITransport* /*transport*/)
{
    if (m_send_pending != nullptr) {
        // With no lower connection left, RV_OK lets the waiting bytes be discarded below.
        const int rv = m_transport ? m_transport->SendData(*m_send_pending) : RV_OK;
        if (rv != RV_OK) {
            if (rv == RV_ERROR_PARTIAL_DATA) {
                m_last_send_tick = get_tick_count();
            }
            return;
        }
        m_send_pending->DestroyPackage();
        m_send_pending = nullptr;
        m_last_send_tick = get_tick_count();
    }
    // The queue is empty now, so the close frame is out. The sink is not invited to send more.
    if (m_closeSent) {
        CloseLower();
        return;
    }
    if (m_sink != nullptr) {
        m_sink->OnSend(this);
    }
}

void CWebSocketTransport::OnDisconnect(int reason, ITransport* /*transport*/)
{
    CloseLower();
    Closed(STATE_CLOSED_THERE, reason);
}

void CWebSocketTransport::OnTimer(CTimerWrapper* timer)
{
    // Handled before the state test, because a failed handshake leaves m_state at STATE_CONNECTING
    // and its object must still be deleted.
    if (timer == &m_upgrade_timer) {
        delete m_upgrade;
        m_upgrade = nullptr;
        return;
    }
    if (m_state != STATE_OPEN) {
        return;
    }
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFF00 to 0x00000100 it
    // still gives 512.
    const DWORD now = get_tick_count();
    if (now - m_last_send_tick >= m_keepAlive.pingAfterSendMs ||
        now - m_last_recv_tick >= m_keepAlive.pingAfterRecvMs) {
        // Sending moves only the send tick. Once 60000 ms pass without received data, each timer
        // call therefore pings again, until data arrives or the silence limit is reached.
        SendPing();
    }
    if (now - m_last_recv_tick >= m_keepAlive.silenceMs) {
        RV_LOG_WARN_THIS("don't recv data too long, disconnect it");
        SendDisconnect(kCloseGoingAway, std::string());
        Closed(STATE_CLOSED_THERE, kCloseGoingAway);
    }
}
