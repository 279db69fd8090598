// The sending half of in-order reliable delivery over UDP: keeps every
// reliable segment from its first transmission until the peer acknowledges
// it, and sends it again when the peer asks for it (NACK), when an
// acknowledgement shows it still missing, or when it waited too long.
// Tells the session whether there is room for more.
//
// Owned by its session and used only on the session's network thread; the
// retransmission timer fires there too. Only BufSize may be read elsewhere.
#pragma once

#include <atomic>
#include <deque>

#include "base/data_package_ptr.h"
#include "base/timer_wrapper.h"
#include "base/types.h"

class CTPPduNACK;
class CTPUdpBase;

class CUdpSendBuffer : public CTimerWrapperSink
{
public:
    // Milliseconds a segment waits before the timer sends it again; also the
    // quiet time after the peer's acknowledgements made progress.
    static constexpr LONGLONG kResendInterval = 1500;
    // Bytes one acknowledgement may make us send again.
    static constexpr DWORD kMaxResendBytes = 32768;
    // Segments one timer tick may send again, at most.
    static constexpr unsigned kMaxTimerResends = 6;

    CUdpSendBuffer(DWORD maxBuffer, CTPUdpBase* tp);
    ~CUdpSendBuffer() override;
    CUdpSendBuffer(const CUdpSendBuffer&) = delete;
    CUdpSendBuffer& operator=(const CUdpSendBuffer&) = delete;

    // Keeps an encoded segment the session has just sent.
    void AddData(CDataPackagePtr pdu, DWORD sn);
    // An acknowledgement (type 11) or a NACK (type 10) of the peer; true
    // when there is room for more afterwards.
    bool Ack(CTPPduNACK& nack);
    void OnTimer(CTimerWrapper* timer) override;
    // Drops every saved segment and stops the timer.
    void Clear();

    // Bytes kept; from any thread (the session's option 1010).
    DWORD BufSize() const { return m_dwCurrentBuffer; }
    bool IsBufferFulled() const { return m_dwCurrentBuffer >= m_dwMaxBuffer; }

private:
    struct CSaveData
    {
        CDataPackagePtr m_data;
        DWORD m_sn;
        LONGLONG m_sendTime;
    };

    void OnAck(DWORD lastSN, bool force);
    void OnNack(std::deque<DWORD> requested);
    // Records that the peer has everything below `sn`.
    void NoteProgress(DWORD ackSN);
    void ReleaseFront();
    // Sends a saved segment again; its byte count.
    DWORD Resend(CSaveData& saved, LONGLONG now);

    CTPUdpBase* const m_pTP;
    std::deque<CSaveData> m_saved; // oldest first, ascending numbers
    const DWORD m_dwMaxBuffer;
    std::atomic<DWORD> m_dwCurrentBuffer{0};
    // "buffer full" was logged since the buffer last had room.
    bool m_fullLogged = false;
    DWORD m_dwCurrentSN = 0;
    CTimerWrapper m_timer;
    LONGLONG m_lastAckTime;
    DWORD m_dwAckSN = 0;
};
