// The protocol control messages:
//   set chunk size     (1): u32 chunk-size
//   bytes read         (3): u32 sequence-number
//   user control, ping (4): u16 event-type, u32 value [u32 value [u32 value]]
//   window ack size    (5): u32 window-size
//   set peer bandwidth (6): u32 window-size, u8 limit-type
// The session sends set chunk size and answers a ping request (user control
// event 6) with a ping response (event 7) carrying the request's value; the
// others are read and logged or ignored.
#pragma once

#include "rtmp/pdu/rtmp_pdu_base.h"

// A control message whose body is one 32-bit number.
template <RtmpObjectType kType>
class CRtmpWordPdu : public CRtmpPduBase
{
public:
    int Encode(CFlashStream& stream) override;
    int Decode(CFlashStream& stream) override;
    DWORD GetLength() const override { return 4; }
    RtmpObjectType GetType() const override { return kType; }

protected:
    explicit CRtmpWordPdu(DWORD value) : m_dwValue(value) {}

    DWORD m_dwValue;
};

class CRtmpChunkSize : public CRtmpWordPdu<RTMP_OBJECT_CHUNK_SIZE>
{
public:
    explicit CRtmpChunkSize(DWORD size = 0) : CRtmpWordPdu(size) {}
    DWORD GetChunkSize() const { return m_dwValue; }
};

class CRtmpByteRead : public CRtmpWordPdu<RTMP_OBJECT_BYTES_READ>
{
public:
    explicit CRtmpByteRead(DWORD bytes = 0) : CRtmpWordPdu(bytes) {}
    DWORD GetByteRead() const { return m_dwValue; }
};

class CRtmpServerBandwidth : public CRtmpWordPdu<RTMP_OBJECT_SERVER_BW>
{
public:
    explicit CRtmpServerBandwidth(DWORD size = 0) : CRtmpWordPdu(size) {}
};

class CRtmpClientBandwidth : public CRtmpPduBase
{
public:
    explicit CRtmpClientBandwidth(DWORD size = 0, BYTE limitType = 0) : m_dwSize(size), m_byLimitType(limitType) {}

    int Encode(CFlashStream& stream) override;
    int Decode(CFlashStream& stream) override;
    DWORD GetLength() const override { return 5; }
    RtmpObjectType GetType() const override { return RTMP_OBJECT_CLIENT_BW; }

private:
    DWORD m_dwSize;
    BYTE m_byLimitType;
};

class CRtmpPing : public CRtmpPduBase
{
public:
    // Marks an absent second or third value.
    static constexpr DWORD kNoValue = 0xFFFFFFFF;
    // The user control events the session acts on.
    static constexpr WORD kPingRequest = 6;
    static constexpr WORD kPingResponse = 7;

    // For reading: Decode sets the event and the values present.
    CRtmpPing() = default;
    CRtmpPing(WORD event, DWORD value1, DWORD value2, DWORD value3)
        : m_wEvent(event), m_dwValue1(value1), m_dwValue2(value2), m_dwValue3(value3)
    {
    }

    WORD GetEvent() const { return m_wEvent; }
    DWORD GetValue1() const { return m_dwValue1; }

    // Encode and Decode always return 0.
    int Encode(CFlashStream& stream) override;
    int Decode(CFlashStream& stream) override;
    DWORD GetLength() const override;
    RtmpObjectType GetType() const override { return RTMP_OBJECT_PING; }

private:
    WORD m_wEvent = 0;
    DWORD m_dwValue1 = 0;
    DWORD m_dwValue2 = kNoValue;
    DWORD m_dwValue3 = kNoValue;
};
