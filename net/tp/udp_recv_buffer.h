// The receiving half of in-order reliable delivery over UDP. Delivers the
// reliable segments to the session's sink strictly by sequence number,
// holding those above a gap; drops duplicates and paces its requests by
// their share; asks the sender for missing numbers (NACK) and acknowledges
// progress; joins split messages and delivers them whole; gives up on the
// session when the same gap stays open for two minutes.
//
// Owned by its session and used only on the session's network thread; the
// request timer fires there too.
#pragma once

#include <map>
#include <memory>

#include "base/data_package_ptr.h"
#include "base/timer_wrapper.h"
#include "base/types.h"
#include "net/tp/tp_pdu_rudp.h"

class CTPUdpBase;

// A session ends with this when a gap in its reliable data stayed open.
#define RV_ERROR_NETWORK_RESEND_TIMEOUT (RV_ERROR_NETWORK_BASE + 16)

class CUdpRecvBuffer : public CTimerWrapperSink
{
public:
    // Milliseconds between two requests for the same gap, as it adapts.
    static constexpr DWORD kMinRequestInterval = 300;
    static constexpr DWORD kMaxRequestInterval = 1500;
    // Numbers one NACK asks for, at most.
    static constexpr size_t kMaxRequestNum = 17;
    // Delivered bytes after which progress is acknowledged at once.
    static constexpr DWORD kAckBytes = 8192;
    // Milliseconds the same gap may stay open.
    static constexpr LONGLONG kRequestDeadline = 120000;
    // Segments further ahead are dropped: holding them could take any memory.
    static constexpr DWORD kMaxAhead = 65536;
    // Longest message a split may announce.
    static constexpr DWORD kMaxTotal = 16 * 1024 * 1024;

    explicit CUdpRecvBuffer(CTPUdpBase* tp);
    ~CUdpRecvBuffer() override;
    CUdpRecvBuffer(const CUdpRecvBuffer&) = delete;
    CUdpRecvBuffer& operator=(const CUdpRecvBuffer&) = delete;

    // One reliable segment (type 8 or 9) with its data.
    void RecvData(std::unique_ptr<CTPPduRUDPData> pdu);
    // Requests what is due, else acknowledges.
    void OnTimer(CTimerWrapper* timer) override;
    // Stops the timer and drops what is held and any open message.
    void Clear();

private:
    struct CRecvData
    {
        std::unique_ptr<CTPPduRUDPData> m_pdu;
        // Arrival, later the last request for the gap below it.
        LONGLONG m_time;
    };

    // Delivers one in-order segment, or adds it to the open message.
    void Callback(CTPPduRUDPData& pdu);
    void Deliver(CDataPackage& data);
    void OnDuplicate(DWORD sn, const char* what);
    // Closes a five-second period of duplicate counts and adapts the
    // request interval.
    void CheckRepeat();
    // Sends at most one NACK or acknowledgement.
    void CheckRequest(bool force);

    CTPUdpBase* const m_pTP;
    std::map<DWORD, CRecvData> m_recvMap;
    DWORD m_nCallbackSN = 0; // next to deliver
    CDataPackagePtr m_large_data;
    DWORD m_dwLargeTotal = 0;
    CTimerWrapper m_timer;
    LONGLONG m_lastRecvTime = 0;
    DWORD m_dwAckBytes = 0;
    DWORD m_dwReqeustInterval = kMinRequestInterval;
    LONGLONG m_nextCheckTime;
    DWORD m_dwDumpRecvNum = 0;
    DWORD m_dwDumpRepeatNum = 0;
    LONGLONG m_requestDeadline = 0; // 0: none
    DWORD m_dwFirstRequestSN = 0;
};
