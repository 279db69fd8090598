// One RTMP chunk header:
//   basic header: fmt(2) csid(6)           chunk streams 2..63
//                 fmt(2) 0      u8  +64     chunk streams 64..319
//                 fmt(2) 1      u16le +64   chunk streams 64..65599
//   message header by fmt: 0 timestamp(24) length(24) type(8) stream-id(32, little-endian)
//                          1 timestamp-delta(24) length(24) type(8)
//                          2 timestamp-delta(24)
//                          3 nothing
//   extended timestamp: u32, present when the 24-bit field is 0xFFFFFF (and
//   on the type-3 chunks of such a message)
// GetHeaderLen counts one basic-header byte plus the message header (the
// receiver reads GetHeaderLen() - 1 bytes behind the basic header);
// GetEncodeLen counts every byte Encode writes. A plain value; one thread.
#pragma once

#include "base/types.h"
#include "rtmp/pdu/rtmp_pdu_base.h"

class CDataPackage;
class CFlashStream;

// The chunk header format: the two top bits of the first byte.
enum HeaderType
{
    HEADER_TYPE_FULL = 0,
    HEADER_TYPE_NO_STREAM_ID = 1,
    HEADER_TYPE_TIMESTAMP_ONLY = 2,
    HEADER_TYPE_CONTINUATION = 3,
    // A header built by the default constructor; a packet without saved type.
    HEADER_TYPE_NONE = 4,
};

class CRtmpHeader
{
public:
    // The 24-bit timestamp field's value that announces an extended timestamp.
    static constexpr DWORD kExtendedTimeStamp = 0xFFFFFF;

    CRtmpHeader();
    explicit CRtmpHeader(BYTE firstByte);
    CRtmpHeader(HeaderType type, DWORD channel);

    // Takes the type and, when it names one (2..63), the chunk stream.
    void SetFirstByte(BYTE b);
    void SetHeaderType(HeaderType type);
    // From 0xFFFFFF on the value travels as the extended timestamp.
    void SetTimeStamp(DWORD ts);
    DWORD GetTimeStamp() const;
    void SetObjectType(RtmpObjectType type) { m_byObjectType = static_cast<BYTE>(type); }
    void SetObjectLen(DWORD length) { m_dwObjectLen = length; }
    void SetStreamID(DWORD streamId) { m_dwStreamID = streamId; }

    RtmpObjectType GetObjectType() const { return static_cast<RtmpObjectType>(m_byObjectType); }
    DWORD GetObjectLen() const { return m_dwObjectLen; }
    DWORD GetStreamID() const { return m_dwStreamID; }
    HeaderType GetHeaderType() const { return m_headerType; }
    DWORD GetChannelID() const { return m_nChannelID; }
    BYTE GetHeaderLen() const { return m_byHeaderLen; }
    DWORD GetEncodeLen() const;
    // The timestamp travels in the extended field (the 24-bit one reads
    // 0xFFFFFF); the type-3 chunks of such a message repeat it.
    BOOL HasExTS() const { return m_bExTS; }

    // Reads the basic header from the front of data, consuming it; used
    // counts the bytes read. 10015 when bytes are missing.
    static int GetChannelID(CDataPackage& data, DWORD& channel, HeaderType& type, WORD& used);

    // Reads the message header of the type (nothing for type 3: 10015).
    int Decode(CFlashStream& stream);
    // Reads the extended timestamp the header announced; 10001 when it
    // announced none.
    int DecodeExTS(CFlashStream& stream);
    // The basic header in the form its chunk stream needs, the message
    // header and the extended timestamp; the last write's result.
    int Encode(CFlashStream& stream);

private:
    BYTE FormFirstByte() const;
    void UpdateHeaderLen();

    HeaderType m_headerType;
    BYTE m_byHeaderLen;
    DWORD m_nChannelID;
    DWORD m_dwTimeStamp;
    DWORD m_dwExTimeStamp;
    DWORD m_dwObjectLen;
    BYTE m_byObjectType;
    DWORD m_dwStreamID;
    BYTE m_byFirstByte;
    BYTE m_bExTS;
};
