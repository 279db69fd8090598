// swf_stream: the SWF encodings over a vz_file.
//
//   bit fields  = UB[n] / SB[n], most significant bit first, packed across bytes
//   integers    = little-endian, byte aligned (a byte read drops unread bits)
//   tag header  = code:10 length:6 [length:32 when the 6-bit length is 0x3F]
//
// Open tags nest (a sprite's tags inside its DefineSprite); each open tag
// bounds the reads made inside it: bytes past the innermost tag's end are not
// read and come back as zeros, so a tag that lies about its contents cannot
// make a reader run through the rest of the file. close_tag() always lands on
// the recorded end. The stream does not own its file; one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vz_file;

class swf_stream
{
public:
    explicit swf_stream(vz_file* input);
    virtual ~swf_stream();

    swf_stream(const swf_stream&) = delete;
    swf_stream& operator=(const swf_stream&) = delete;

    uint32_t read_uint(int bits);
    int32_t read_sint(int bits);
    float read_fixed();
    void align()
    {
        m_unused_bits = 0;
        m_current_byte = 0;
    }

    uint8_t read_u8();
    int8_t read_s8();
    uint16_t read_u16();
    int16_t read_s16();
    uint32_t read_u32();
    int32_t read_s32();
    // A u8 count, or, when that byte is 0xFF, the u16 that follows.
    int read_variable_count();
    // Bytes up to a zero byte (consumed, not kept). Strings are charged to
    // the operation's work meter (engine_context.h) by their bytes, and end
    // where it stops.
    std::string read_string();
    // A length byte, then that many bytes.
    std::string read_string_with_length();

    int get_position();
    // Moves the file to pos after aligning; refused (false, nothing moves)
    // when pos lies beyond the innermost open tag's end.
    bool set_position(int pos);

    // Reads a tag header and opens the tag; returns its code, or -1 when no
    // whole header is left inside the enclosing bounds (nothing is opened).
    // A tag cannot reach past the tag that encloses it.
    int open_tag();
    void close_tag();
    int get_tag_end_position() const;
    // Tags opened so far, nested ones included.
    int get_tags_opened() const { return m_tags_opened; }
    // Bytes left before the innermost tag's end (unbounded outside tags).
    int bytes_left_in_tag();
    // The file, for readers that hand the bytes to zlib or libjpeg directly.
    vz_file* get_underlying_stream() { return m_input; }

private:
    vz_file* m_input;
    uint8_t m_current_byte = 0;
    uint8_t m_unused_bits = 0;
    std::vector<int> m_tag_stack;
    int m_tags_opened = 0;

    // Reads up to `size` bytes (at most 4) as a little-endian integer within
    // the tag bounds; sets *complete to whether all of them arrived.
    uint32_t read_le(int size, bool* complete = nullptr);
};
