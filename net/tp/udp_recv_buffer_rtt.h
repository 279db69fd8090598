// The receiving half of channel delivery over UDP, for traffic where
// lateness matters more than completeness. Unordered (the default), each
// new segment goes to the sink at once, and missing numbers are given up
// after ten seconds. Ordered, segments wait for their turn, but a gap is
// skipped once the segment after it has waited half the callback time (one
// number missing) or the whole of it (more). Both ask the sender for gaps
// and acknowledge at most once a second, all on channel 1.
//
// Owned by its session and used only on the session's network thread; the
// ordered-delivery timer fires there too.
#pragma once

#include <list>

#include "base/data_package_ptr.h"
#include "base/timer_wrapper.h"
#include "base/types.h"

class CTPPduRUDPChannelData;
class CTPUdpBase;

class CUdpRecvBufferRTT : public CTimerWrapperSink
{
public:
    // Milliseconds between two requests for the same gap, as it adapts.
    static constexpr DWORD kMinDelay = 300;
    static constexpr DWORD kMaxDelay = 800;
    // Numbers one gap adds to a NACK, at most.
    static constexpr DWORD kMaxGapRequest = 40;
    // Milliseconds after which unordered delivery gives a gap up.
    static constexpr LONGLONG kGiveUpAge = 10000;
    // Segments further ahead are dropped: holding them could take any memory.
    static constexpr DWORD kMaxAhead = 65536;

    explicit CUdpRecvBufferRTT(CTPUdpBase* tp);
    ~CUdpRecvBufferRTT() override;
    CUdpRecvBufferRTT(const CUdpRecvBufferRTT&) = delete;
    CUdpRecvBufferRTT& operator=(const CUdpRecvBufferRTT&) = delete;

    // One channel segment; what is kept is copied.
    void RecvData(CTPPduRUDPChannelData& pdu);
    // Ordered delivery by age.
    void OnTimer(CTimerWrapper* timer) override;

    void SetOrder(BYTE order) { m_bOrder = order != 0; }
    void SetCallbackTime(DWORD ms) { m_dwCallbackTime = ms; }

private:
    struct CSaveData
    {
        DWORD m_sn;
        LONGLONG m_recvTime;
        LONGLONG m_requestTime; // last request for the gap below it
        CDataPackagePtr m_data; // ordered mode only
    };

    void OnDuplicate(DWORD sn);
    void Deliver(CDataPackage* data);
    // Sends at most one NACK or acknowledgement.
    void SendAck();
    // Closes a five-second period of duplicate counts and adapts m_dwDelay.
    void CheckRepeat();

    bool m_bOrder = false;
    LONGLONG m_lastAckSendTime = 0;
    DWORD m_dwRecvNum = 0;
    DWORD m_dwMissNum = 0;
    DWORD m_dwRepeatNum = 0;
    DWORD m_nCallbackSN = 0; // next expected
    std::list<CSaveData> m_saved; // ascending, not yet consumed
    CTimerWrapper m_timer;
    CTPUdpBase* const m_pTP;
    DWORD m_dwDelay = kMinDelay;
    LONGLONG m_nextCheckTime;
    DWORD m_dwDumpRecvNum = 0;
    DWORD m_dwDumpRepeatNum = 0;
    DWORD m_dwCallbackTime = 1000;
};
