/*
 * Puts numbered segments back into order and passes complete messages up to the session. RecvData
 * compares an arrival with m_nCallbackSN, the next number to deliver: an equal one goes to
 * Callback, a lower one is a duplicate, a higher one waits in m_recvMap. Callback advances that
 * number and joins split messages before Deliver hands them on. CheckRequest then turns what still
 * waits into a request or an acknowledgement; the timer runs it too, so requests are repeated when
 * no data arrives.
 */
#include "net/tp/udp_recv_buffer.h"

#include <list>
#include <utility>

#include "base/log_wrapper.h"
#include "net/tp/repeat_pacing.h"
#include "net/tp/tp_clock.h"
#include "net/tp/tp_udp_base.h"

namespace {

// Milliseconds of one period of duplicate counts.
const LONGLONG kRepeatPeriod = 5000;

} // namespace

CUdpRecvBuffer::CUdpRecvBuffer(CTPUdpBase* tp) : m_pTP(tp), m_nextCheckTime(CTPClock::Now() + kRepeatPeriod) {}

CUdpRecvBuffer::~CUdpRecvBuffer()
{
    Clear();
}

void CUdpRecvBuffer::Clear()
{
    m_timer.Cancel();
    m_recvMap.clear();
    m_large_data.reset();
}

void CUdpRecvBuffer::RecvData(std::unique_ptr<CTPPduRUDPData> pdu)
{
    if (!m_timer.IsScheduled()) {
        m_timer.Schedule(this, CTPClock::Interval(400), 0);
    }
    ++m_dwDumpRecvNum;
    m_lastRecvTime = CTPClock::Now();
    const DWORD sn = pdu->GetSeq();
    bool delivered = false;
    if (sn == m_nCallbackSN) {
        Callback(*pdu);
        delivered = true;
    } else if (sn < m_nCallbackSN) {
        OnDuplicate(sn, "re-receive data, sn=");
        return;
    } else if (sn - m_nCallbackSN > kMaxAhead) {
        // The subtraction cannot wrap, as lower numbers took the branch above. With m_nCallbackSN
        // at 10, number 65546 is still held and 65547 is dropped.
        RV_LOG_WARN_THIS("too far ahead, sn=" << sn << ", m_nCallbackSN=" << m_nCallbackSN << ", m_pTP=" << m_pTP);
        return;
    } else if (!m_recvMap.emplace(sn, CRecvData{std::move(pdu), m_lastRecvTime}).second) {
        OnDuplicate(sn, "re-receive data2, sn=");
        return;
    }
    if (delivered) {
        // The gap below the held segments may be closed now.
        auto it = m_recvMap.begin();
        // With 5 just delivered and 6, 7 and 9 held, this delivers 6 and 7 and stops with
        // m_nCallbackSN at 8.
        while (it != m_recvMap.end() && it->first == m_nCallbackSN) {
            Callback(*it->second.m_pdu);
            it = m_recvMap.erase(it);
            // Delivery reaches the user, who may end the session; the rest is then not delivered.
            if (!m_pTP->IsConnect()) {
                break;
            }
        }
    }
    CheckRepeat();
    CheckRequest(false);
}

void CUdpRecvBuffer::OnDuplicate(DWORD sn, const char* what)
{
    RV_LOG_INFO_THIS(what << sn << ", m_pTP=" << m_pTP);
    ++m_dwDumpRepeatNum;
    CheckRepeat();
}

void CUdpRecvBuffer::Callback(CTPPduRUDPData& pdu)
{
    // Moves on whatever the segment holds: one without data still uses up its number, or the
    // stream would stall there.
    ++m_nCallbackSN;
    CDataPackage* data = pdu.GetData();
    const DWORD len = data != nullptr ? data->GetPackageLength() : 0;
    m_dwAckBytes += len;
    if (pdu.GetType() == TP_PDU_RUDP_DATA_SPLIT_FIRST) {
        if (m_large_data) {
            RV_ASSERT_FAILED("!m_large_data");
        }
        m_dwLargeTotal = static_cast<CTPPduRUDPDataSplitFirst&>(pdu).GetTotalLen();
        m_large_data.reset(data != nullptr ? data->DuplicatePackage() : nullptr);
        return;
    }
    if (data == nullptr) {
        return;
    }
    if (!m_large_data) {
        Deliver(*data);
        return;
    }
    m_large_data->Append(data->DuplicatePackage());
    // For a total of 3000, pieces of 1300 and 1300 leave the message open at 2600, and a last one
    // of 400 completes it.
    const DWORD have = m_large_data->GetPackageLength();
    if (have < m_dwLargeTotal) {
        return;
    }
    CDataPackagePtr message = std::move(m_large_data);
    if (have > m_dwLargeTotal) {
        // Its pieces do not add up: the message is broken, not the stream.
        RV_LOG_WARN_THIS("split message overrun, total=" << m_dwLargeTotal << ", have=" << have);
    } else {
        Deliver(*message);
    }
    m_dwLargeTotal = 0;
}

void CUdpRecvBuffer::Deliver(CDataPackage& data)
{
    m_pTP->DeliverData(data);
}

void CUdpRecvBuffer::CheckRepeat()
{
    // Measured by the last arrival, so only arriving data closes a period.
    if (m_lastRecvTime < m_nextCheckTime) {
        return;
    }
    const DWORD percent = RepeatPercent(m_dwDumpRepeatNum, m_dwDumpRecvNum);
    PaceByRepeats(m_dwReqeustInterval, percent, kMinRequestInterval, kMaxRequestInterval);
    if (percent >= 3) {
        RV_LOG_INFO_THIS("m_dwDumpRepeatNum=" << m_dwDumpRepeatNum << ", m_dwDumpRecvNum=" << m_dwDumpRecvNum
                                              << ", nNum=" << percent << ", m_dwReqeustInterval="
                                              << m_dwReqeustInterval << ",m_pTP=" << m_pTP);
    }
    m_nextCheckTime = m_lastRecvTime + kRepeatPeriod;
    m_dwDumpRecvNum = 0;
    m_dwDumpRepeatNum = 0;
}

void CUdpRecvBuffer::OnTimer(CTimerWrapper* /*timer*/)
{
    CheckRequest(true);
}

void CUdpRecvBuffer::CheckRequest(bool force)
{
    const LONGLONG now = CTPClock::Now();
    bool ack = force;
    std::list<DWORD> requested;
    // With a gap open the byte count is kept, and the early acknowledgement waits until nothing is
    // held.
    if (m_dwAckBytes >= kAckBytes && m_recvMap.empty()) {
        ack = true;
        m_dwAckBytes = 0;
    } else {
        DWORD expected = m_nCallbackSN;
        // With m_nCallbackSN at 5 and 7, 8 and 10 held long enough, the request lists 5, 6 and 9.
        for (auto& entry : m_recvMap) {
            // A recent segment ends the walk even on a timer call: the gap below it may only be
            // datagrams out of order.
            if (entry.second.m_time + m_dwReqeustInterval > now) {
                break;
            }
            entry.second.m_time = now;
            for (DWORD sn = expected; sn < entry.first && requested.size() < kMaxRequestNum; ++sn) {
                requested.push_back(sn);
            }
            if (requested.size() >= kMaxRequestNum) {
                break;
            }
            expected = entry.first + 1;
        }
    }

    CDataPackagePtr pdu;
    if (!requested.empty()) {
        if (m_requestDeadline != 0 && now >= m_requestDeadline && requested.front() == m_dwFirstRequestSN &&
            requested.size() > 1) {
            RV_LOG_INFO_THIS("too long to wait the re-send,disconect it,m_pTP=" << m_pTP);
            // Once: the session ends, nothing is left to ask for.
            Clear();
            m_pTP->GiveUp(RV_ERROR_NETWORK_RESEND_TIMEOUT);
            return;
        }
        // The deadline belongs to the first missing number: once 5 has come and 6 is asked for
        // first, the two minutes start anew.
        if (m_requestDeadline == 0 || requested.front() != m_dwFirstRequestSN) {
            m_dwFirstRequestSN = requested.front();
            m_requestDeadline = now + kRequestDeadline;
        }
        RV_LOG_INFO_THIS("nRequestNum=" << requested.size() << ", first=" << requested.front()
                                        << ", last=" << requested.back() << ", m_nCallbackSN=" << m_nCallbackSN
                                        << ",m_pTP=" << m_pTP);
        CTPPduNACK nack(requested, 0);
        pdu = EncodeTPPdu(nack, nack.GetEncodeLen());
    } else if (ack) {
        // Names the next number wanted: 8 says that everything up to 7 has arrived.
        CTPPduNACK nack(m_nCallbackSN, 1, 0);
        pdu = EncodeTPPdu(nack, nack.GetEncodeLen());
    }
    if (pdu) {
        m_pTP->SendPduData(*pdu);
    }
}
