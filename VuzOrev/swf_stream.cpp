/*
 * Decodes bit fields, little-endian integers, strings and tag headers from a file. Byte data goes
 * through read_le, which stops at the innermost open tag's end; read_uint keeps the unread low
 * bits of one byte between calls, and the aligned readers drop them. open_tag pushes an end
 * position and close_tag pops it, so the two must pair up.
 */
#include "VuzOrev/swf_stream.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/read_turns.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_log.h"

swf_stream::swf_stream(vz_file* input) : m_input(input)
{
    assert(input != nullptr);
}

swf_stream::~swf_stream() = default;

int swf_stream::bytes_left_in_tag()
{
    if (m_tag_stack.empty())
        return INT_MAX;
    // A reader using the file directly can leave it past the tag's end, so the difference is held
    // at 0 or more.
    return std::max(0, m_tag_stack.back() - m_input->get_position());
}

// Bytes that do not arrive stay zero: with only 0x12 left, a two-byte read gives 0x0012 and
// *complete is false.
uint32_t swf_stream::read_le(int size, bool* complete)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int wanted = std::min(size, bytes_left_in_tag());
    const int got = wanted > 0 ? m_input->read_bytes(bytes, wanted) : 0;
    if (complete != nullptr)
        *complete = got == size;
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint32_t swf_stream::read_uint(int bits)
{
    assert(bits >= 0 && bits <= 32);
    uint32_t value = 0;
    int needed = bits;
    while (needed > 0) {
        if (m_unused_bits == 0) {
            m_current_byte = static_cast<uint8_t>(read_le(1));
            m_unused_bits = 8;
        }
        // The byte holds more bits than needed: take the top ones and mask them off. Reading 5
        // bits of 0xB3 (10110 011) gives 22 and leaves 011 with 3 unused bits.
        if (needed < m_unused_bits) {
            const int left = m_unused_bits - needed;
            value |= static_cast<uint32_t>(m_current_byte >> left);
            m_current_byte &= static_cast<uint8_t>((1 << left) - 1);
            m_unused_bits = static_cast<uint8_t>(left);
            needed = 0;
        } else {
            // The byte is used up, and its bits move above those still to come. After the 011
            // above, a 7-bit read places 3 << 4 = 48 and takes 4 bits from the next byte.
            needed -= m_unused_bits;
            value |= static_cast<uint32_t>(m_current_byte) << needed;
            m_current_byte = 0;
            m_unused_bits = 0;
        }
    }
    return value;
}

int32_t swf_stream::read_sint(int bits)
{
    const uint32_t value = read_uint(bits);
    // Zero bits would make the shift below negative; 32 bits already fill the result.
    if (bits == 0 || bits == 32)
        return static_cast<int32_t>(value);
    // Flipping and then subtracting the sign bit extends it: for 5 bits, 31 becomes 15 - 16 = -1,
    // while 5 becomes 21 - 16 = 5.
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

float swf_stream::read_fixed()
{
    m_unused_bits = 0;
    return static_cast<float>(static_cast<int32_t>(read_le(4)) / 65536.0);
}

uint8_t swf_stream::read_u8()
{
    align();
    return static_cast<uint8_t>(read_le(1));
}

int8_t swf_stream::read_s8()
{
    return static_cast<int8_t>(read_u8());
}

uint16_t swf_stream::read_u16()
{
    align();
    return static_cast<uint16_t>(read_le(2));
}

int16_t swf_stream::read_s16()
{
    return static_cast<int16_t>(read_u16());
}

uint32_t swf_stream::read_u32()
{
    align();
    return read_le(4);
}

int32_t swf_stream::read_s32()
{
    return static_cast<int32_t>(read_u32());
}

int swf_stream::read_variable_count()
{
    const int count = read_u8();
    // The bytes FF 2C 01 give 300.
    return count == 0xFF ? read_u16() : count;
}

std::string swf_stream::read_string()
{
    align();
    std::string text;
    work_meter& work = current_work();
    // A byte refused at the tag's end reads as 0 and ends the string too.
    for (char c = static_cast<char>(read_le(1)); c != 0 && work.charge(k_read_string_byte_turns);
         c = static_cast<char>(read_le(1)))
        text.push_back(c);
    return text;
}

std::string swf_stream::read_string_with_length()
{
    align();
    const int length = read_u8();
    std::string text;
    // The whole length is charged before any byte is read; on refusal the text is empty and the
    // file stays just after the length byte.
    if (!current_work().charge(length * k_read_string_byte_turns))
        return text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(read_le(1)));
    return text;
}

int swf_stream::get_position()
{
    return m_input->get_position();
}

bool swf_stream::set_position(int pos)
{
    // Pending bits are dropped even when the move is then refused.
    align();
    if (!m_tag_stack.empty() && pos > m_tag_stack.back()) {
        log_msg("error: swf_stream::set_position(%d) past the tag's end %d\n", pos, m_tag_stack.back());
        return false;
    }
    m_input->set_position(pos);
    return true;
}

int swf_stream::open_tag()
{
    align();
    bool complete = false;
    const int header = static_cast<int>(read_le(2, &complete));
    if (!complete)
        return -1;
    // The code is the upper 10 bits: header 0x0243 is code 9 with length 3.
    const int tag_type = header >> 6;
    int64_t length = header & 0x3F;
    if (length == 0x3F) {
        length = read_le(4, &complete);
        if (!complete)
            return -1;
    }
    log_msg("tag type = %d, tag length = %d\n", tag_type, static_cast<int>(std::min<int64_t>(length, INT_MAX)));

    // The sum is made in 64 bits because a 32-bit length plus the position can exceed an int. At
    // position 100 with length 50 inside a tag ending at 120, the new end is 120.
    const int64_t limit = m_tag_stack.empty() ? INT_MAX : m_tag_stack.back();
    m_tag_stack.push_back(static_cast<int>(std::min(get_position() + length, limit)));
    ++m_tags_opened;
    return tag_type;
}

void swf_stream::close_tag()
{
    assert(!m_tag_stack.empty());
    const int end_pos = m_tag_stack.back();
    m_tag_stack.pop_back();
    // Goes to the file directly, so an unread body is skipped.
    m_input->set_position(end_pos);
    m_unused_bits = 0;
}

int swf_stream::get_tag_end_position() const
{
    assert(!m_tag_stack.empty());
    return m_tag_stack.back();
}
