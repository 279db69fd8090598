/*
 * Builds and reads RTP packets in place in one byte buffer: the header accessors work on the bytes
 * themselves, and the offsets of extension and payload follow from the source count and extension
 * flag stored there. The payload, packet and buffer sizes are kept beside the buffer, and
 * set_payload_size derives the packet size from the header as it then stands. Inserting a source
 * or an extension moves the bytes behind it. Whether the buffer is owned or borrowed decides if it
 * may be replaced and freed. Header accessors need a buffer that holds the fields they touch.
 */
#include "rtmp/rtp/rtp_packet.h"

#include <algorithm>
#include <cstring>

#include "base/log_wrapper.h"
#include "rtmp/rtp/rtp_byte_order.h"

namespace {

constexpr unsigned char kVersionMask = 0xC0;
constexpr unsigned char kPaddingBit = 0x20;
constexpr unsigned char kExtensionBit = 0x10;
constexpr unsigned char kContribCountMask = 0x0F;
constexpr unsigned char kMarkerBit = 0x80;
constexpr unsigned char kPayloadTypeMask = 0x7F;
constexpr int kExtensionHeaderSize = 4;
constexpr unsigned int kRtpVersion = 2;

} // namespace

CRTPPacket::CRTPPacket(int size) : m_packetType(RTP_PACKET_ALLOCATED)
{
    if (size <= 0) {
        return;
    }
    m_buffer = new unsigned char[size]();
    m_bufferSize = size;
    set_version(kRtpVersion);
}

CRTPPacket::CRTPPacket(unsigned char* data, int size, unsigned int flags)
{
    // A refused call leaves m_buffer null, so the destructor has nothing to free.
    RV_ASSERT_RETURN_VOID(data && size > 0 && (flags & RTP_FLAG_DONT_FREE));
    m_buffer = data;
    m_flags = flags;
    m_bufferSize = m_packetSize = size;
    m_payloadSize = PayloadSizeOf(size);
}

CRTPPacket::CRTPPacket(unsigned char* data, int size, _packet_type_t type) : m_packetType(type)
{
    if (type != RTP_PACKET_COPY || !data || size <= 0) {
        return;
    }
    m_buffer = new unsigned char[size];
    memcpy(m_buffer, data, size);
    m_bufferSize = m_packetSize = size;
}

CRTPPacket::CRTPPacket(unsigned char* data, int len) : m_packetType(RTP_PACKET_ALLOCATED)
{
    // The minimum leaves a short packet room to grow: 200 bytes get a buffer of 1152, while 1500
    // bytes get 1500.
    m_bufferSize = std::max(len, static_cast<int>(RTP_DEFAULT_BUFFER_SIZE));
    m_buffer = new unsigned char[m_bufferSize]();
    from_buffer(data, len);
}

// m_flags is not taken over: the copy allocates its own buffer and must free it, even when the
// source wraps caller memory.
CRTPPacket::CRTPPacket(CRTPPacket& other) : m_packetType(other.m_packetType)
{
    // As large as the source's buffer, so that the copy can grow as it could.
    m_bufferSize = std::max(other.m_bufferSize, other.m_packetSize);
    if (m_bufferSize > 0) {
        m_buffer = new unsigned char[m_bufferSize]();
    }
    from_buffer(other.m_buffer, other.m_packetSize);
}

// m_flags stays as it was, because it tells who owns this object's buffer, not the source's. The
// whole buffer is copied, so header fields written before a packet size was set come along too.
CRTPPacket& CRTPPacket::operator=(const CRTPPacket& other)
{
    if (this == &other || !Reserve(other.m_bufferSize)) {
        return *this;
    }
    if (other.m_bufferSize > 0) {
        memcpy(m_buffer, other.m_buffer, other.m_bufferSize);
    }
    m_payloadSize = other.m_payloadSize;
    m_packetSize = other.m_packetSize;
    m_bufferSize = other.m_bufferSize;
    m_packetType = other.m_packetType;
    return *this;
}

CRTPPacket::~CRTPPacket()
{
    if (OwnsBuffer()) {
        delete[] m_buffer;
    }
}

// Replacing the buffer loses its contents, so callers must write the bytes again afterwards.
bool CRTPPacket::Reserve(int size)
{
    if (size <= m_bufferSize) {
        return true;
    }
    RV_ASSERT_RETURN(OwnsBuffer(), false);
    delete[] m_buffer;
    m_buffer = new unsigned char[size]();
    m_bufferSize = size;
    return true;
}

void CRTPPacket::from_buffer(unsigned char* data, int len)
{
    if (!data || len <= 0 || !Reserve(len)) {
        return;
    }
    memcpy(m_buffer, data, len);
    m_packetSize = len;
    m_payloadSize = PayloadSizeOf(len);
}

// Reads the source count and flags from m_buffer, so the bytes must be in place first. 100 bytes
// with two sources and no extension give 100 - (12 + 8) = 80; padding counts as payload.
int CRTPPacket::PayloadSizeOf(int len) const
{
    if (len < RTP_FIXED_HEADER_SIZE) {
        return 0;
    }
    // The extension's own header decides its size, so it must be there.
    if (get_extension_flag() && ExtensionOffset() + kExtensionHeaderSize > len) {
        return 0;
    }
    return std::max(len - get_header_size(), 0);
}

// Sources and extension must be set before this call, or the packet size misses them; 160 bytes
// behind a plain header make a packet of 172.
void CRTPPacket::set_payload_size(int n)
{
    m_payloadSize = n;
    m_packetSize = n + get_header_size();
}

unsigned short CRTPPacket::Read16(int offset) const
{
    unsigned short value = 0;
    // memcpy rather than a pointer cast, since the offset need not be aligned for the type in the
    // caller's memory.
    memcpy(&value, m_buffer + offset, sizeof(value));
    return net_to_host_short(value);
}

void CRTPPacket::Write16(int offset, unsigned short value)
{
    value = host_to_net_short(value);
    memcpy(m_buffer + offset, &value, sizeof(value));
}

unsigned int CRTPPacket::Read32(int offset) const
{
    unsigned int value = 0;
    memcpy(&value, m_buffer + offset, sizeof(value));
    return net_to_host_long(value);
}

void CRTPPacket::Write32(int offset, unsigned int value)
{
    value = host_to_net_long(value);
    memcpy(m_buffer + offset, &value, sizeof(value));
}

unsigned int CRTPPacket::get_version() const
{
    return m_buffer[0] >> 6;
}

void CRTPPacket::set_version(unsigned int version)
{
    m_buffer[0] = static_cast<unsigned char>((m_buffer[0] & ~kVersionMask) | ((version & 3) << 6));
}

bool CRTPPacket::get_pad_flag() const
{
    return (m_buffer[0] & kPaddingBit) != 0;
}

bool CRTPPacket::get_extension_flag() const
{
    return (m_buffer[0] & kExtensionBit) != 0;
}

void CRTPPacket::set_extension_flag(bool on)
{
    m_buffer[0] = static_cast<unsigned char>(on ? (m_buffer[0] | kExtensionBit) : (m_buffer[0] & ~kExtensionBit));
}

bool CRTPPacket::get_marker_flag() const
{
    return (m_buffer[1] & kMarkerBit) != 0;
}

void CRTPPacket::set_marker_flag(bool on)
{
    m_buffer[1] = static_cast<unsigned char>(on ? (m_buffer[1] | kMarkerBit) : (m_buffer[1] & ~kMarkerBit));
}

unsigned int CRTPPacket::get_payload_type() const
{
    return m_buffer[1] & kPayloadTypeMask;
}

void CRTPPacket::set_payload_type(unsigned int pt)
{
    RV_ASSERT(pt <= kPayloadTypeMask);
    // The mask keeps a type above 127 from spilling into the marker bit.
    m_buffer[1] = static_cast<unsigned char>((m_buffer[1] & kMarkerBit) | (pt & kPayloadTypeMask));
}

int CRTPPacket::get_contrib_src_count() const
{
    return m_buffer[0] & kContribCountMask;
}

unsigned short CRTPPacket::get_sequence_number() const
{
    return Read16(2);
}

void CRTPPacket::set_sequence_number(unsigned short sequence)
{
    Write16(2, sequence);
}

unsigned int CRTPPacket::get_timestamp() const
{
    return Read32(4);
}

void CRTPPacket::set_timestamp(unsigned int timestamp)
{
    Write32(4, timestamp);
}

unsigned int CRTPPacket::get_sync_source() const
{
    return Read32(8);
}

void CRTPPacket::set_sync_source(unsigned int source)
{
    Write32(8, source);
}

unsigned int CRTPPacket::get_contrib_source(int i) const
{
    return Read32(RTP_FIXED_HEADER_SIZE + 4 * i);
}

bool CRTPPacket::OpenGap(int offset, int count, int gap)
{
    // Caller memory may be larger than the packet was told (the speaker wraps
    // 12 bytes of a larger buffer and grows the header in it).
    RV_ASSERT_RETURN(!OwnsBuffer() || offset + gap + count <= m_bufferSize, false);
    // The two ranges may overlap, hence memmove, and the gap can be cleared only after the move.
    // With offset 12, count 160 and gap 8, the payload goes to offset 20 and bytes 12 to 19 become
    // zero.
    if (count > 0) {
        memmove(m_buffer + offset + gap, m_buffer + offset, count);
    }
    memset(m_buffer + offset, 0, gap);
    return true;
}

// Setting source 1 in a packet without sources opens 8 bytes, and source 0 then reads as 0 until
// it is set.
void CRTPPacket::set_contrib_source(int i, unsigned int source)
{
    RV_ASSERT_RETURN_VOID(i >= 0 && i < RTP_MAX_CONTRIB_SOURCES);
    const int count = get_contrib_src_count();
    if (i >= count) {
        // The extension and the payload move behind the new sources.
        const int tail = get_header_size() - ExtensionOffset() + m_payloadSize;
        if (!OpenGap(ExtensionOffset(), tail, 4 * (i + 1 - count))) {
            return;
        }
        // The count changes only after the move, because ExtensionOffset depends on it and would
        // point behind the bytes still to be moved.
        m_buffer[0] = static_cast<unsigned char>((m_buffer[0] & ~kContribCountMask) | (i + 1));
    }
    Write32(RTP_FIXED_HEADER_SIZE + 4 * i, source);
}

// With two sources, a standard extension of 3 words whose first half-word is 0 gives 12 + 8 + 4 +
// 12 = 36; our own extension gives 24.
int CRTPPacket::get_header_size() const
{
    int size = ExtensionOffset();
    if (!get_extension_flag()) {
        return size;
    }
    // A non-zero first half-word marks our one-word extension.
    if (Read16(size) != 0) {
        return size + kExtensionHeaderSize;
    }
    return size + kExtensionHeaderSize + 4 * Read16(size + 2);
}

int CRTPPacket::get_rtp_head_length() const
{
    return get_version() == 3 ? 20 : RTP_FIXED_HEADER_SIZE;
}

void CRTPPacket::set_extension(unsigned short profile, char* data, int len)
{
    if (!data || len <= 0 || get_extension_flag()) {
        return;
    }
    // Rounds up to whole 32-bit words: 5 bytes take 2 words, 3 of those bytes being zero padding,
    // and the gap is 4 + 8 = 12 bytes.
    const int words = (len + 3) / 4;
    const int offset = ExtensionOffset();
    if (!OpenGap(offset, m_payloadSize, kExtensionHeaderSize + 4 * words)) {
        return;
    }
    Write16(offset, profile);
    Write16(offset + 2, static_cast<unsigned short>(words));
    unsigned char* body = m_buffer + offset + kExtensionHeaderSize;
    memcpy(body, data, len);
    memset(body + len, 0, 4 * words - len);
    // Set last, so that a failed OpenGap leaves the header without an extension.
    set_extension_flag(true);
}

// On entry *len is the room in out, on success the bytes copied. Padding is included, because the
// packet stores only a word count. On failure both stay untouched.
bool CRTPPacket::get_extension(unsigned short profile, char* out, int* len) const
{
    if (!get_extension_flag() || !out || !len || *len < 0) {
        return false;
    }
    const int offset = ExtensionOffset();
    if (Read16(offset) != profile) {
        return false;
    }
    // The word count comes from the wire: never read past the buffer.
    const int held = std::max(m_bufferSize - offset - kExtensionHeaderSize, 0);
    *len = std::min({*len, 4 * Read16(offset + 2), held});
    memcpy(out, m_buffer + offset + kExtensionHeaderSize, *len);
    return true;
}

// The upper half of value must not be 0, or get_header_size would take the lower half for a word
// count.
void CRTPPacket::set_first_audio_packet_len(unsigned int value)
{
    if (get_extension_flag()) {
        return;
    }
    const int offset = ExtensionOffset();
    if (!OpenGap(offset, m_payloadSize, kExtensionHeaderSize)) {
        return;
    }
    Write32(offset, value);
    set_extension_flag(true);
    m_packetSize += kExtensionHeaderSize;
}

unsigned int CRTPPacket::get_first_audio_packet_len() const
{
    return get_extension_flag() ? Read32(ExtensionOffset()) : 0;
}

unsigned int CRTPPacket::GetExtenFlagFrombuf(unsigned int raw)
{
    return net_to_host_long(raw);
}

// Expects the word in host order, as GetExtenFlagFrombuf returns it. 0x20050064 gives field 5,
// length 100 and channel 2. An unknown which leaves out untouched.
void CRTPPacket::DecodeExtenFlag(unsigned int word, unsigned char which, void* out)
{
    switch (which) {
    case 0: {
        unsigned short field = (word >> 16) & 0xFFF;
        // A stored 1 keeps the first half-word non-zero even for channel 0, which get_header_size
        // needs to recognise this extension.
        if (field == 1) {
            field = 0;
        }
        memcpy(out, &field, sizeof(field));
        break;
    }
    case 1: {
        const unsigned short length = word & 0xFFFF;
        memcpy(out, &length, sizeof(length));
        break;
    }
    case 2: {
        const unsigned char channel = (word >> 28) & 0xF;
        memcpy(out, &channel, sizeof(channel));
        break;
    }
    default:
        break;
    }
}

bool CRTPPacket::validate() const
{
    // Every check below reads the fixed header.
    if (m_packetSize < RTP_FIXED_HEADER_SIZE || get_version() != kRtpVersion) {
        return false;
    }
    // Payload types 72 to 76 are RTCP SR..APP (200..204) with the marker bit.
    const unsigned int pt = get_payload_type();
    if (pt >= 72 && pt <= 76) {
        return false;
    }
    const int headerSize = ExtensionOffset();
    if (m_packetSize < headerSize) {
        return false;
    }
    // The extension's own header says how long it is: it must be there, and
    // so must the extension.
    if (get_extension_flag() &&
        (m_packetSize < headerSize + kExtensionHeaderSize || m_packetSize < get_header_size())) {
        return false;
    }
    if (!get_pad_flag()) {
        return true;
    }
    // The last byte counts the padding bytes, itself included, so 0 is invalid. A 20-byte packet
    // with a 12-byte header and no extension allows at most 8.
    const int padding = m_buffer[m_packetSize - 1];
    return padding >= 1 && padding <= m_packetSize - headerSize - (get_extension_flag() ? 8 : 0);
}
