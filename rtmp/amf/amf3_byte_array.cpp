/*
 * Reads and writes a block of bytes as an AMF3 byte array within an AMF0 stream. Encode puts out
 * the markers, the length through WriteInt and then the raw bytes; Decode takes them in the same
 * order, starting at the second marker. GetEncodeLen uses the same size helpers as WriteInt, so
 * both must change together. Whether Clear frees the bytes or only forgets them depends on
 * m_bOwns.
 */
#include "rtmp/amf/amf3_byte_array.h"

#include <cstring>

#include "base/log_wrapper.h"
#include "media/flash_stream.h"

namespace {

constexpr UI8 kAmf3ByteArrayMarker = 0x0C;
constexpr UI32 kU29OneByteMax = 0x7F;
constexpr UI32 kU29TwoByteMax = 0x3FFF;
constexpr UI32 kU29ThreeByteMax = 0x1FFFFF;
constexpr int kU29MaxBytes = 4;

// Bytes of the U29 form of v.
DWORD U29Size(UI32 v)
{
    if (v <= kU29OneByteMax) {
        return 1;
    }
    if (v <= kU29TwoByteMax) {
        return 2;
    }
    return v <= kU29ThreeByteMax ? 3 : 4;
}

// A length of 63 gives 127 and fits one byte; 64 gives 129 and needs two.
UI32 InlineLength(DWORD length)
{
    return length * 2 + 1;
}

} // namespace

CAmf3ByteArray::CAmf3ByteArray(BYTE* data, DWORD length, BYTE copy)
    : CAmfType(AMF_SWITCH_TO_AMF3), m_dwLength(length), m_buf(data)
{
    // Without a copy m_bOwns stays 0, so Clear leaves the caller's bytes alone.
    if (copy && data) {
        m_buf = new BYTE[length];
        memcpy(m_buf, data, length);
        m_bOwns = 1;
    }
}

CAmf3ByteArray::~CAmf3ByteArray()
{
    Clear();
}

void CAmf3ByteArray::Clear()
{
    if (m_bOwns) {
        delete[] m_buf;
    }
    m_buf = nullptr;
    m_bOwns = 0;
    m_dwLength = 0;
}

int CAmf3ByteArray::WriteInt(int n, CFlashStream& stream)
{
    // Unsigned, so that lengths beyond the 29 bits wrap instead of overflowing.
    const UI32 v = InlineLength(static_cast<UI32>(n));
    BYTE bytes[kU29MaxBytes] = {};
    const DWORD size = U29Size(v);
    switch (size) {
    case 1:
        bytes[0] = static_cast<BYTE>(v);
        break;
    case 2:
        // The high bits go first. For a length of 64, v is 129 and the bytes are 0x81 0x01.
        bytes[0] = static_cast<BYTE>(((v >> 7) & 0x7F) | 0x80);
        bytes[1] = static_cast<BYTE>(v & 0x7F);
        break;
    case 3:
        bytes[0] = static_cast<BYTE>(((v >> 14) & 0x7F) | 0x80);
        bytes[1] = static_cast<BYTE>(((v >> 7) & 0x7F) | 0x80);
        bytes[2] = static_cast<BYTE>(v & 0x7F);
        break;
    default:
        bytes[0] = static_cast<BYTE>(((v >> 22) & 0xFF) | 0x80);
        bytes[1] = static_cast<BYTE>(((v >> 15) & 0x7F) | 0x80);
        bytes[2] = static_cast<BYTE>(((v >> 8) & 0x7F) | 0x80);
        bytes[3] = static_cast<BYTE>(v & 0xFF);
        break;
    }
    return stream.PutData(bytes, size);
}

int CAmf3ByteArray::ReadInt(int& n, CFlashStream& stream)
{
    UI32 accumulator = 0;
    UI8 byte = 0;
    int taken = 0;
    int rv = stream.GetUI8(byte);
    while (RV_SUCCEEDED(rv) && (byte & 0x80) && taken < kU29MaxBytes - 1) {
        accumulator = (accumulator << 7) | (byte & 0x7F);
        ++taken;
        rv = stream.GetUI8(byte);
    }
    // After three bytes with the top bit set, the fourth adds all its 8 bits, giving 3 * 7 + 8 =
    // 29.
    if (taken == kU29MaxBytes - 1) {
        accumulator = (accumulator << 8) | byte;
        // A 29-bit signed value.
        if (accumulator & 0x10000000) {
            accumulator |= 0xE0000000;
        }
    } else {
        accumulator = (accumulator << 7) | byte;
    }
    // The shift drops the inline bit: 0x81 0x01 gives 129 and then 64.
    n = static_cast<int>(accumulator) >> 1;
    return rv;
}

int CAmf3ByteArray::Encode(CFlashStream& stream)
{
    RV_ASSERT_RETURN(m_buf, RV_OK);
    CAmfType::Encode(stream);
    stream.PutUI8(kAmf3ByteArrayMarker);
    WriteInt(static_cast<int>(m_dwLength), stream);
    return stream.PutData(m_buf, m_dwLength);
}

DWORD CAmf3ByteArray::GetEncodeLen() const
{
    if (!m_buf) {
        return 0;
    }
    // The 2 stands for the two markers: 100 bytes take 2 + 2 + 100 = 104.
    return 2 + U29Size(InlineLength(m_dwLength)) + m_dwLength;
}

int CAmf3ByteArray::Decode(CFlashStream& stream)
{
    UI8 byType = 0;
    int rv = stream.GetUI8(byType);
    if (RV_FAILED(rv)) {
        return rv;
    }
    RV_ASSERT_RETURN(byType == 12, RV_ERROR_NOT_IMPLEMENTED);
    // The old bytes go only once the marker has matched. A length of zero then leaves the array
    // empty and succeeds.
    Clear();
    int n = 0;
    rv = ReadInt(n, stream);
    if (RV_FAILED(rv) || n <= 0) {
        return rv;
    }
    const DWORD length = static_cast<DWORD>(n);
    // Checked before the allocation, so a short stream cannot ask for a huge buffer.
    if (length > BytesLeft(stream)) {
        RV_LOG_WARN_THIS("CAmf3ByteArray::Decode, length beyond the data, len=" << length);
        return RV_ERROR_INVALID_STATE;
    }
    m_buf = new BYTE[length];
    m_bOwns = 1;
    m_dwLength = length;
    return stream.GetData(m_buf, length);
}
