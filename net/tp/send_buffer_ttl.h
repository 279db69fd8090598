// The sending half of channel delivery over UDP: the last 512 channel
// segments, which the peer may ask for again (NACK). Nothing else sends
// them again or lets them go; the segment 512 numbers later takes a slot
// over. All channels share one ring.
//
// Owned by its session and used only on the session's network thread.
#pragma once

#include <vector>

#include "base/data_package_ptr.h"
#include "base/types.h"

class CTPPduNACK;
class CTPUdpBase;

class CSendBufferTTL
{
public:
    static constexpr DWORD kSlots = 512;

    explicit CSendBufferTTL(CTPUdpBase* tp);
    CSendBufferTTL(const CSendBufferTTL&) = delete;
    CSendBufferTTL& operator=(const CSendBufferTTL&) = delete;

    // Keeps an encoded segment the session sends on `channel`.
    void AddData(const CDataPackage& pdu, DWORD sn, BYTE channel);
    // Sends the segments a NACK (type 10) asks for again, where still held;
    // acknowledgements change nothing.
    void Ack(CTPPduNACK& nack);
    void Clear();

private:
    struct CSaveData
    {
        DWORD m_sn = 0;
        CDataPackagePtr m_data;
    };

    CTPUdpBase* const m_pTP;
    std::vector<CSaveData> m_ring;
};
