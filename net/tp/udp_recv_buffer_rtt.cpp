/*
 * Hands channel segments to the session on arrival or in number order, and records in m_saved
 * which numbers came in ahead of m_nCallbackSN. RecvData drops duplicates, enters the segment in
 * that list and delivers by the mode m_bOrder selects; in ordered mode OnTimer also skips gaps
 * that have waited too long. Both then call SendAck, which reads the remaining gaps from the list
 * and asks for them, or acknowledges. In unordered mode the timer does nothing, so arriving
 * segments alone drive the requests.
 */
#include "net/tp/udp_recv_buffer_rtt.h"

#include <algorithm>
#include <utility>

#include "base/log_wrapper.h"
#include "net/tp/repeat_pacing.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_pdu_rudp.h"
#include "net/tp/tp_udp_base.h"

namespace {

// Milliseconds of one period of duplicate counts.
const LONGLONG kRepeatPeriod = 5000;
// Milliseconds between two acknowledgements, at least.
const LONGLONG kAckInterval = 1000;

} // namespace

CUdpRecvBufferRTT::CUdpRecvBufferRTT(CTPUdpBase* tp) : m_pTP(tp), m_nextCheckTime(CTPClock::Now() + kRepeatPeriod)
{
}

CUdpRecvBufferRTT::~CUdpRecvBufferRTT()
{
    m_timer.Cancel();
}

void CUdpRecvBufferRTT::RecvData(CTPPduRUDPChannelData& pdu)
{
    ++m_dwRecvNum;
    ++m_dwDumpRecvNum;
    const DWORD sn = pdu.GetSeq();
    // A number skipped as lost also ends here if it arrives after all.
    if (sn < m_nCallbackSN) {
        OnDuplicate(sn);
        return;
    }
    if (sn - m_nCallbackSN > kMaxAhead) {
        RV_LOG_WARN_THIS("too far ahead, sn=" << sn << ", m_nCallbackSN=" << m_nCallbackSN << ", m_pTP=" << m_pTP);
        return;
    }
    const LONGLONG now = CTPClock::Now();
    // The timer starts with the first segment, if ordered by then.
    if (m_bOrder && m_dwRecvNum == 1) {
        m_timer.Schedule(this, CTPClock::Interval(300), 0);
    }
    // Finds either the same number, a duplicate, or the place where sn keeps the list ascending.
    auto at = std::find_if(m_saved.begin(), m_saved.end(), [sn](const CSaveData& saved) { return saved.m_sn >= sn; });
    if (at != m_saved.end() && at->m_sn == sn) {
        OnDuplicate(sn);
        return;
    }
    CDataPackagePtr data;
    // Unordered mode delivers at once below, so its entry only marks the number as received;
    // ordered mode copies, since the PDU stays with the caller.
    if (m_bOrder && pdu.GetData() != nullptr) {
        data.reset(pdu.GetData()->DuplicatePackage());
    }
    m_saved.insert(at, CSaveData{sn, now, now, std::move(data)});

    if (m_bOrder) {
        while (!m_saved.empty() && m_saved.front().m_sn == m_nCallbackSN) {
            CSaveData front = std::move(m_saved.front());
            m_saved.pop_front();
            ++m_nCallbackSN;
            Deliver(front.m_data.get());
        }
    } else {
        Deliver(pdu.GetData());
        // With 5 expected and 6 and 7 listed, the arrival of 5 removes all three and makes 8 next.
        if (sn == m_nCallbackSN) {
            while (!m_saved.empty() && m_saved.front().m_sn == m_nCallbackSN) {
                ++m_nCallbackSN;
                m_saved.pop_front();
            }
        } else {
            // Late data is worth little: old gaps are given up.
            while (!m_saved.empty() &&
                   (now - m_saved.front().m_recvTime >= kGiveUpAge || m_saved.front().m_sn == m_nCallbackSN)) {
                const CSaveData& front = m_saved.front();
                RV_LOG_WARN_THIS("too large,dwCur=" << now << ",recvtime=" << front.m_recvTime
                                                    << ",sdsn=" << front.m_sn << ",sn=" << sn);
                // With 5 expected and 7 listed for ten seconds, 5 and 6 are given up and 8 comes
                // next.
                m_nCallbackSN = std::max(m_nCallbackSN, front.m_sn + 1);
                m_saved.pop_front();
            }
        }
    }
    CheckRepeat();
    SendAck();
}

void CUdpRecvBufferRTT::OnDuplicate(DWORD sn)
{
    ++m_dwRepeatNum;
    RV_LOG_WARN_THIS("recv less sn=" << sn << ", m_nCallbackSN=" << m_nCallbackSN << ",m_dwRepeatNum="
                                     << m_dwRepeatNum << ",m_dwRecvNum=" << m_dwRecvNum
                                     << ", m_dwMissNum=" << m_dwMissNum);
    ++m_dwDumpRepeatNum;
    CheckRepeat();
}

void CUdpRecvBufferRTT::Deliver(CDataPackage* data)
{
    if (data != nullptr) {
        m_pTP->DeliverData(*data);
    }
}

void CUdpRecvBufferRTT::OnTimer(CTimerWrapper* /*timer*/)
{
    if (!m_bOrder) {
        return;
    }
    const LONGLONG now = CTPClock::Now();
    DWORD delivered = 0;
    while (!m_saved.empty()) {
        const CSaveData& front = m_saved.front();
        // With a callback time of 1000 and 5 expected, 6 may go after 500 ms, as only 5 is
        // missing; 8 waits the full 1000 for 5, 6 and 7.
        if (now < front.m_recvTime + m_dwCallbackTime / 2 && front.m_sn != m_nCallbackSN) {
            break;
        }
        const DWORD gap = front.m_sn - m_nCallbackSN;
        if (gap > 1 && now < front.m_recvTime + m_dwCallbackTime) {
            break;
        }
        CSaveData next = std::move(m_saved.front());
        m_saved.pop_front();
        m_dwMissNum += gap;
        // Segments directly behind this one are now next in line and go out in the same run.
        m_nCallbackSN = next.m_sn + 1;
        ++delivered;
        Deliver(next.m_data.get());
    }
    if (delivered > 0) {
        RV_LOG_INFO_THIS("m_nCallbackSN=" << m_nCallbackSN << ",m_dwRepeatNum=" << m_dwRepeatNum << ",m_dwRecvNum="
                                          << m_dwRecvNum << ", m_dwMissNum=" << m_dwMissNum
                                          << ",nCallNum=" << delivered << ",m_pTP=" << m_pTP);
    }
    SendAck();
}

void CUdpRecvBufferRTT::SendAck()
{
    const LONGLONG now = CTPClock::Now();
    std::list<DWORD> requested;
    DWORD expected = m_nCallbackSN;
    for (CSaveData& saved : m_saved) {
        // Unlike in the in-order buffer, a gap not yet due is passed over and later ones are still
        // looked at.
        if (saved.m_sn != expected && now >= saved.m_requestTime + m_dwDelay) {
            // With 5 expected and 100 held, this asks for 5 to 44.
            const DWORD last = expected + std::min(saved.m_sn - expected, kMaxGapRequest);
            for (DWORD sn = expected; sn != last; ++sn) {
                requested.push_back(sn);
            }
            saved.m_requestTime = now;
            // Tested after adding, so two gaps of 40 make a list of 80, the longest possible.
            if (requested.size() > kMaxGapRequest) {
                break;
            }
        }
        expected = saved.m_sn + 1;
    }

    CDataPackagePtr pdu;
    if (!requested.empty()) {
        RV_LOG_INFO_THIS("reqeus size=" << requested.size() << ", first=" << requested.front()
                                        << ", last=" << requested.back() << ", m_nCallbackSN=" << m_nCallbackSN
                                        << ",m_pTP=" << m_pTP);
        CTPPduNACK nack(requested, 1);
        pdu = EncodeTPPdu(nack, nack.GetEncodeLen());
    } else if (m_nCallbackSN >= 1 && now > m_lastAckSendTime + kAckInterval) {
        CTPPduNACK nack(m_nCallbackSN - 1, 1, 1);
        pdu = EncodeTPPdu(nack, nack.GetEncodeLen());
    }
    // A request moves this time too, so an acknowledgement comes more than a second after either.
    if (pdu && RV_SUCCEEDED(m_pTP->SendPduData(*pdu))) {
        m_lastAckSendTime = now;
    }
}

void CUdpRecvBufferRTT::CheckRepeat()
{
    const LONGLONG now = CTPClock::Now();
    if (now < m_nextCheckTime) {
        return;
    }
    // The received count includes the duplicates, as RecvData counts before it tests.
    const DWORD percent = RepeatPercent(m_dwDumpRepeatNum, m_dwDumpRecvNum);
    PaceByRepeats(m_dwDelay, percent, kMinDelay, kMaxDelay);
    if (percent >= 3) {
        RV_LOG_INFO_THIS("m_dwDumpRepeatNum=" << m_dwDumpRepeatNum << ", m_dwDumpRecvNum=" << m_dwDumpRecvNum
                                              << ", nNum=" << percent << ", m_dwDelay=" << m_dwDelay
                                              << ",m_pTP=" << m_pTP);
    }
    m_nextCheckTime = now + kRepeatPeriod;
    m_dwDumpRecvNum = 0;
    m_dwDumpRepeatNum = 0;
}
