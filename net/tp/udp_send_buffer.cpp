/*
 * Holds sent segments in m_saved, oldest first, and releases them from the front as the peer's
 * answers come in. AddData appends what the session has sent; Ack passes an answer to OnAck or
 * OnNack, which release what the peer has and send again what it lacks. OnTimer steps in when the
 * answers stop moving forward. m_dwCurrentBuffer must follow the bytes held, since Ack reports
 * room by it.
 */
#include "net/tp/udp_send_buffer.h"

#include <utility>

#include "base/log_wrapper.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu_rudp.h"
#include "net/tp/tp_udp_base.h"

CUdpSendBuffer::CUdpSendBuffer(DWORD maxBuffer, CTPUdpBase* tp)
    : m_pTP(tp), m_dwMaxBuffer(maxBuffer), m_lastAckTime(CTPClock::Now())
{
}

CUdpSendBuffer::~CUdpSendBuffer()
{
    Clear();
}

void CUdpSendBuffer::AddData(CDataPackagePtr pdu, DWORD sn)
{
    if (!m_timer.IsScheduled()) {
        m_timer.Schedule(this, CTPClock::Interval(1000), 0);
    }
    // The length is read first, since the next line moves the package away.
    m_dwCurrentBuffer += pdu->GetPackageLength();
    m_saved.push_back(CSaveData{std::move(pdu), sn, CTPClock::Now()});
    m_dwCurrentSN = sn;
    // Once per filling: the segments of one message keep coming while full.
    if (IsBufferFulled() && !m_fullLogged) {
        m_fullLogged = true;
        RV_LOG_INFO_THIS("buffer full,m_dwCurrentBuffer=" << m_dwCurrentBuffer << ", current sn=" << sn
                                                          << ",ack sn=" << m_dwAckSN << ",m_pTP=" << m_pTP);
    }
}

void CUdpSendBuffer::Clear()
{
    m_timer.Cancel();
    m_saved.clear();
    m_dwCurrentBuffer = 0;
    m_fullLogged = false;
}

bool CUdpSendBuffer::Ack(CTPPduNACK& nack)
{
    if (m_saved.empty()) {
        return true;
    }
    // An empty NACK is ignored: OnNack needs a first number.
    if (nack.GetType() == TP_PDU_ACK) {
        OnAck(nack.GetLastSN(), nack.IsForceACK());
    } else if (!nack.GetSeqs().empty()) {
        OnNack(std::deque<DWORD>(nack.GetSeqs().begin(), nack.GetSeqs().end()));
    }
    return !IsBufferFulled();
}

void CUdpSendBuffer::NoteProgress(DWORD ackSN)
{
    // Repeated or late acknowledgements leave the time alone, so they cannot hold off the timer's
    // resends.
    if (ackSN > m_dwAckSN) {
        m_lastAckTime = CTPClock::Now();
        m_dwAckSN = ackSN;
    }
}

void CUdpSendBuffer::ReleaseFront()
{
    const DWORD len = m_saved.front().m_data->GetPackageLength();
    // A short count would wrap in the subtraction and make the buffer look full; raising it to len
    // makes it end at 0.
    if (m_dwCurrentBuffer < len) {
        RV_ASSERT_FAILED("m_dwCurrentBuffer >= dwLen");
        m_dwCurrentBuffer = len;
    }
    m_dwCurrentBuffer -= len;
    m_saved.pop_front();
    if (!IsBufferFulled()) {
        m_fullLogged = false;
    }
}

DWORD CUdpSendBuffer::Resend(CSaveData& saved, LONGLONG now)
{
    m_pTP->SendPduData(*saved.m_data);
    saved.m_sendTime = now;
    return saved.m_data->GetPackageLength();
}

void CUdpSendBuffer::OnAck(DWORD lastSN, bool force)
{
    // The peer acknowledges what comes before lastSN: 0 acknowledges nothing.
    if (lastSN == 0) {
        return;
    }
    // With 5 to 10 held, a lastSN of 8 acknowledges 7: 5 to 7 are released, and 8 to 10 are sent
    // again unless `force` is set.
    const DWORD ack = lastSN - 1;
    NoteProgress(ack);
    if (ack >= m_dwCurrentSN) {
        m_saved.clear();
        m_dwCurrentBuffer = 0;
        m_fullLogged = false;
        return;
    }
    while (!m_saved.empty() && m_saved.front().m_sn <= ack) {
        ReleaseFront();
    }
    if (force) {
        return;
    }
    // Everything still held is missing at the peer.
    const LONGLONG now = CTPClock::Now();
    DWORD resent = 0;
    // Tested before each send, so the last segment may pass the limit: at 1400 bytes each, 23 make
    // 32200 and a 24th still goes.
    for (auto it = m_saved.begin(); it != m_saved.end() && resent < kMaxResendBytes; ++it) {
        RV_LOG_INFO_THIS("send again, sn=" << it->m_sn << ", len =" << it->m_data->GetPackageLength()
                                           << ",m_pTP=" << m_pTP);
        resent += Resend(*it, now);
    }
}

void CUdpSendBuffer::OnNack(std::deque<DWORD> requested)
{
    // The peer asks from its first missing number on: it has all before.
    const DWORD first = requested.front();
    NoteProgress(first);
    while (!m_saved.empty() && m_saved.front().m_sn < first) {
        ReleaseFront();
    }
    const LONGLONG now = CTPClock::Now();
    DWORD resent = 0;
    auto it = m_saved.begin();
    // Walks two ascending lists side by side: for a request of 5, 6 and 9 with 5 to 10 held, it
    // sends 5 and 6, steps over 7 and 8, which stay held, and sends 9.
    while (it != m_saved.end() && !requested.empty() && resent < kMaxResendBytes) {
        const DWORD sn = requested.front();
        if (it->m_sn < sn) {
            ++it;
            continue;
        }
        if (it->m_sn == sn) {
            RV_LOG_INFO_THIS("send again, sn=" << sn << ",len=" << it->m_data->GetPackageLength()
                                               << ",m_pTP=" << m_pTP);
            resent += Resend(*it, now);
            ++it;
        } else {
            RV_LOG_INFO_THIS("get wrong sn=" << sn << ", current sn=" << it->m_sn << ",m_pTP=" << m_pTP);
        }
        requested.pop_front();
    }
}

void CUdpSendBuffer::OnTimer(CTimerWrapper* /*timer*/)
{
    const LONGLONG now = CTPClock::Now();
    // Acknowledgements are moving: the peer's requests will say what is lost.
    if (m_saved.empty() || now < m_lastAckTime + kResendInterval) {
        return;
    }
    DWORD bytes = 0;
    unsigned count = 0;
    // After an idle spell m_lastAckTime is old; the segment's own send time then keeps one that
    // has just gone out from being sent twice.
    for (CSaveData& saved : m_saved) {
        // The later ones were sent later.
        if (now < saved.m_sendTime + kResendInterval) {
            return;
        }
        RV_LOG_INFO_THIS("send again, sn=" << saved.m_sn << ", last send time=" << saved.m_sendTime
                                           << ", dwCurrent=" << now << ", m_pTP=" << m_pTP
                                           << ", datalen=" << saved.m_data->GetPackageLength());
        bytes += Resend(saved, now);
        // At 1360 bytes a segment the count ends the tick first, after 6 * 1360 = 8160 bytes.
        if (bytes >= kMaxResendBytes || ++count >= kMaxTimerResends) {
            return;
        }
    }
}
