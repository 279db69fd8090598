// An RTP packet (RFC 3550 header layout) over one byte buffer:
//   V(2) P(1) X(1) CC(4) | M(1) PT(7) | sequence(16) | timestamp(32) | SSRC(32)
//   | CSRC(32) * CC | [extension] | payload [padding]
// Fields are read and written in place. Besides the standard extension
// (profile, length in words, data) the speaker's audio carries our own
// one-word extension: channel id (4 bits), a 12-bit field and the length of
// the first audio packet (16 bits).
// The packet owns its buffer unless made over caller memory with
// RTP_FLAG_DONT_FREE; the caller keeps such memory alive and large enough.
#pragma once

#include <cstdint>

enum _packet_type_t
{
    RTP_PACKET_BORROWED = 0,   // over caller memory
    RTP_PACKET_ALLOCATED = 1,  // the packet allocated its buffer
    RTP_PACKET_COPY = 2,       // the three-argument constructor copies the bytes
};

class CRTPPacket
{
public:
    enum { RTP_FLAG_DONT_FREE = 0x1 };
    enum { RTP_FIXED_HEADER_SIZE = 12, RTP_MAX_CONTRIB_SOURCES = 15, RTP_DEFAULT_BUFFER_SIZE = 1152 };

    // A zeroed buffer of size bytes, version 2.
    explicit CRTPPacket(int size);
    // Wraps size bytes of caller memory; flags must hold RTP_FLAG_DONT_FREE.
    CRTPPacket(unsigned char* data, int size, unsigned int flags);
    // RTP_PACKET_COPY copies the bytes; other types leave the packet without a buffer.
    CRTPPacket(unsigned char* data, int size, _packet_type_t type);
    // A copy of len bytes in a buffer of at least RTP_DEFAULT_BUFFER_SIZE.
    CRTPPacket(unsigned char* data, int len);
    CRTPPacket(CRTPPacket& other);
    CRTPPacket& operator=(const CRTPPacket& other);
    virtual ~CRTPPacket();

    void from_buffer(unsigned char* data, int len);

    unsigned char* get_buffer() const { return m_buffer; }
    operator signed char*() { return reinterpret_cast<signed char*>(m_buffer); }
    operator const signed char*() const { return reinterpret_cast<const signed char*>(m_buffer); }
    int get_buffer_size() const { return m_bufferSize; }
    int get_packet_size() const { return m_packetSize; }
    int get_payload_size() const { return m_payloadSize; }
    void set_payload_size(int n);
    unsigned char* get_payload_ptr() const { return m_buffer + get_header_size(); }
    _packet_type_t get_packet_type() const { return m_packetType; }
    void set_packet_type(_packet_type_t type) { m_packetType = type; }

    unsigned int get_version() const;
    void set_version(unsigned int version);
    bool get_pad_flag() const;
    bool get_extension_flag() const;
    void set_extension_flag(bool on);
    bool get_marker_flag() const;
    void set_marker_flag(bool on);
    unsigned int get_payload_type() const;
    void set_payload_type(unsigned int pt);
    int get_contrib_src_count() const;
    unsigned short get_sequence_number() const;
    void set_sequence_number(unsigned short sequence);
    unsigned int get_timestamp() const;
    void set_timestamp(unsigned int timestamp);
    unsigned int get_sync_source() const;
    void set_sync_source(unsigned int source);
    unsigned int get_contrib_source(int i) const;
    // Grows the source count to i + 1 when needed, moving what follows.
    void set_contrib_source(int i, unsigned int source);

    int get_header_size() const;
    int get_rtp_head_length() const;

    // Standard extension; the packet size is left to the caller.
    void set_extension(unsigned short profile, char* data, int len);
    bool get_extension(unsigned short profile, char* out, int* len) const;
    // Our one-word extension; grows the packet by 4 bytes.
    void set_first_audio_packet_len(unsigned int value);
    unsigned int get_first_audio_packet_len() const;

    static unsigned int GetExtenFlagFrombuf(unsigned int raw);
    // which 0: the 12-bit field (1 reads as 0) as 16 bits; 1: the first audio
    // packet length as 16 bits; 2: the channel id as 8 bits.
    static void DecodeExtenFlag(unsigned int word, unsigned char which, void* out);

    // Checks an RTP data packet (RFC 3550 appendix A.1).
    bool validate() const;

private:
    bool OwnsBuffer() const { return (m_flags & RTP_FLAG_DONT_FREE) == 0; }
    // Makes room for size bytes; only an owned buffer can be replaced.
    bool Reserve(int size);
    // The payload behind a header found in the first len bytes; 0 when the
    // header does not fit.
    int PayloadSizeOf(int len) const;
    int ExtensionOffset() const { return RTP_FIXED_HEADER_SIZE + 4 * get_contrib_src_count(); }
    // Opens a zeroed gap at offset by moving the count bytes there behind it;
    // false when an owned buffer is too small.
    bool OpenGap(int offset, int count, int gap);

    unsigned short Read16(int offset) const;
    void Write16(int offset, unsigned short value);
    unsigned int Read32(int offset) const;
    void Write32(int offset, unsigned int value);

    unsigned char* m_buffer = nullptr;
    int m_payloadSize = 0;
    int m_packetSize = 0;
    int m_bufferSize = 0;
    _packet_type_t m_packetType = RTP_PACKET_BORROWED;
    unsigned int m_flags = 0;
};
