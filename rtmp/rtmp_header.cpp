/*
 * Converts between a chunk header's fields and its bytes. When receiving, GetChannelID takes the
 * basic header, Decode the message header and DecodeExTS the extended timestamp, in that order;
 * Encode writes all three in one go. The header type decides which fields travel, while the first
 * byte and header length are derived from it and must be refreshed when it changes.
 */
#include "rtmp/rtmp_header.h"

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

// Indexed by HeaderType; each length includes one basic header byte, so type 3 counts 1.
constexpr BYTE kHeaderLen[] = {12, 8, 4, 1};
constexpr DWORD kChannelMask = 0x3F;
constexpr DWORD kOneByteChannelMax = 63;
constexpr DWORD kTwoByteChannelMax = 319;
constexpr DWORD kChannelBias = 64;
constexpr BYTE kTwoByteForm = 0;
constexpr BYTE kThreeByteForm = 1;
constexpr DWORD kExtendedTimeStampLen = 4;

} // namespace

CRtmpHeader::CRtmpHeader()
    : m_headerType(HEADER_TYPE_NONE),
      m_byHeaderLen(0),
      m_nChannelID(0),
      m_dwTimeStamp(0),
      m_dwExTimeStamp(0),
      m_dwObjectLen(0),
      m_byObjectType(RTMP_OBJECT_NONE),
      m_dwStreamID(0),
      m_byFirstByte(0),
      m_bExTS(0)
{
}

CRtmpHeader::CRtmpHeader(BYTE firstByte) : CRtmpHeader()
{
    SetFirstByte(firstByte);
}

CRtmpHeader::CRtmpHeader(HeaderType type, DWORD channel) : CRtmpHeader()
{
    m_headerType = type;
    m_nChannelID = channel;
    m_byFirstByte = FormFirstByte();
    UpdateHeaderLen();
}

// Puts the type in the top two bits and the channel or the marker of a longer form below. Type 1
// on channel 5 gives 0x45, type 0 on channel 100 gives 0x00, type 3 on channel 400 gives 0xC1.
BYTE CRtmpHeader::FormFirstByte() const
{
    BYTE channelBits = kTwoByteForm;
    if (m_nChannelID <= kOneByteChannelMax) {
        channelBits = static_cast<BYTE>(m_nChannelID);
    } else if (m_nChannelID > kTwoByteChannelMax) {
        channelBits = kThreeByteForm;
    }
    return static_cast<BYTE>((m_headerType << 6) | channelBits);
}

void CRtmpHeader::UpdateHeaderLen()
{
    // HEADER_TYPE_NONE lies past the table's end and gets length 0.
    m_byHeaderLen = m_headerType <= HEADER_TYPE_CONTINUATION ? kHeaderLen[m_headerType] : 0;
}

void CRtmpHeader::SetFirstByte(BYTE b)
{
    m_byFirstByte = b;
    m_headerType = static_cast<HeaderType>(b >> 6);
    // Values 0 and 1 mark the longer forms, whose channel is in the following bytes, so the
    // channel held so far stays.
    if ((b & kChannelMask) >= 2) {
        m_nChannelID = b & kChannelMask;
    }
    UpdateHeaderLen();
}

void CRtmpHeader::SetHeaderType(HeaderType type)
{
    m_headerType = type;
    if (type > HEADER_TYPE_CONTINUATION) {
        RV_ASSERT(FALSE);
        m_byHeaderLen = 0;
        return;
    }
    if (m_nChannelID <= kOneByteChannelMax) {
        RV_ASSERT(m_nChannelID >1);
    }
    // Longer basic headers carry the type in their first byte too.
    m_byFirstByte = FormFirstByte();
    UpdateHeaderLen();
}

// 0xFFFFFE still fits the 24-bit field; 0xFFFFFF itself must go extended, because in that field it
// is the marker.
void CRtmpHeader::SetTimeStamp(DWORD ts)
{
    if (ts < kExtendedTimeStamp) {
        m_dwTimeStamp = ts;
        m_dwExTimeStamp = 0;
        m_bExTS = 0;
        return;
    }
    m_dwTimeStamp = kExtendedTimeStamp;
    m_dwExTimeStamp = ts;
    m_bExTS = 1;
}

DWORD CRtmpHeader::GetTimeStamp() const
{
    // Between Decode and DecodeExTS an extended timestamp still reads as the marker 0xFFFFFF.
    return m_dwExTimeStamp != 0 ? m_dwExTimeStamp : m_dwTimeStamp;
}

DWORD CRtmpHeader::GetEncodeLen() const
{
    DWORD basic = 1;
    if (m_nChannelID > kOneByteChannelMax) {
        basic = m_nChannelID > kTwoByteChannelMax ? 3 : 2;
    }
    // The table already counts one basic header byte, hence the minus one. A full header on
    // channel 400 with extended timestamp takes 3 + 12 - 1 + 4 = 18 bytes.
    return basic + m_byHeaderLen - 1 + (m_bExTS ? kExtendedTimeStampLen : 0);
}

// On a short read the result is the failure, used tells how many bytes were taken, and channel
// still holds the form marker 0 or 1 rather than a channel number.
int CRtmpHeader::GetChannelID(CDataPackage& data, DWORD& channel, HeaderType& type, WORD& used)
{
    CFlashStream stream(data, FALSE);
    used = 0;
    UI8 first = 0;
    int rv = stream.GetUI8(first);
    if (RV_FAILED(rv)) {
        return rv;
    }
    used = 1;
    type = static_cast<HeaderType>(first >> 6);
    channel = first & kChannelMask;
    if (channel == kTwoByteForm) {
        UI8 low = 0;
        rv = stream.GetUI8(low);
        if (RV_SUCCEEDED(rv)) {
            used = 2;
            channel = low + kChannelBias;
        }
    } else if (channel == kThreeByteForm) {
        UI8 low = 0;
        UI8 high = 0;
        rv = stream.GetUI8(low);
        if (RV_SUCCEEDED(rv)) {
            used = 2;
            rv = stream.GetUI8(high);
        }
        if (RV_SUCCEEDED(rv)) {
            used = 3;
            // The low byte comes first: 0x50 and 0x01 give 80 + 256 + 64 = 400.
            channel = low + high * 256 + kChannelBias;
        }
    }
    return rv;
}

// Fields the type does not carry keep their values, which is how a reused header inherits length,
// type and stream id from the previous message. The results of the reads are not passed on, so the
// caller must have GetHeaderLen() - 1 bytes ready.
int CRtmpHeader::Decode(CFlashStream& stream)
{
    if (m_headerType == HEADER_TYPE_CONTINUATION) {
        return RV_ERROR_INVALID_STATE;
    }
    stream.GetUI24(m_dwTimeStamp, TRUE);
    if (m_headerType <= HEADER_TYPE_NO_STREAM_ID) {
        stream.GetUI24(m_dwObjectLen, TRUE);
        stream.GetUI8(m_byObjectType);
    }
    if (m_headerType == HEADER_TYPE_FULL) {
        stream.GetUI32(m_dwStreamID, FALSE);
    }
    // A timestamp carried over from an earlier header must not outlive this one.
    m_dwExTimeStamp = 0;
    // Only announces the extended value; DecodeExTS has to fetch it from the bytes behind this
    // header.
    m_bExTS = m_dwTimeStamp == kExtendedTimeStamp;
    return RV_OK;
}

int CRtmpHeader::DecodeExTS(CFlashStream& stream)
{
    if (!m_bExTS) {
        return RV_ERROR_FAILURE;
    }
    return stream.GetUI32(m_dwExTimeStamp, TRUE);
}

int CRtmpHeader::Encode(CFlashStream& stream)
{
    int rv = stream.PutUI8(m_byFirstByte);
    if (m_nChannelID > kOneByteChannelMax) {
        // Both longer forms store the channel less 64, so channel 400 is written as 336, bytes
        // 0x50 and 0x01.
        const DWORD biased = m_nChannelID - kChannelBias;
        rv = stream.PutUI8(static_cast<UI8>(biased & 0xFF));
        if (m_nChannelID > kTwoByteChannelMax) {
            rv = stream.PutUI8(static_cast<UI8>(biased >> 8));
        }
    }
    if (m_headerType <= HEADER_TYPE_TIMESTAMP_ONLY) {
        rv = stream.PutUI24(m_dwTimeStamp, TRUE);
    }
    if (m_headerType <= HEADER_TYPE_NO_STREAM_ID) {
        rv = stream.PutUI24(m_dwObjectLen, TRUE);
        rv = stream.PutUI8(m_byObjectType);
    }
    if (m_headerType == HEADER_TYPE_FULL) {
        rv = stream.PutUI32(m_dwStreamID, FALSE);
    }
    // Not tied to the header type: a header switched to type 3 keeps the flag and so repeats the
    // extended timestamp.
    if (m_bExTS) {
        rv = stream.PutUI32(m_dwExTimeStamp, TRUE);
    }
    return rv;
}
