/*
 * Checks the bit and byte reads of the stream and how it keeps to the bounds of open tags. Each
 * test lays out bytes by hand or with the writers, reads them in order and compares both values
 * and positions. Tags nest: open_tag() sets the end that later reads obey, and close_tag() jumps
 * to that end and brings back the enclosing one.
 */
#include "VuzOrev/swf_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/swf_writer.h"

namespace {

// A stream over a copy of the bytes.
class StreamOver
{
public:
    explicit StreamOver(const std::string& bytes)
        : m_bytes(bytes), m_file(vz_file::memory_buffer, static_cast<int>(m_bytes.size()), &m_bytes[0]), m_in(&m_file)
    {
    }
    swf_stream* operator->() { return &m_in; }
    swf_stream& operator*() { return m_in; }

private:
    // The order of these members matters: the file is built on the address of the bytes and the
    // stream on the address of the file.
    std::string m_bytes;
    vz_file m_file;
    swf_stream m_in;
};

}  // namespace

TEST(SwfStreamTest, BitFieldsAndBytes)
{
    StreamOver in(std::string("\xB5\x00", 2));
    // 0xB5 is 10110101 in bits, read from the high end: 101 is 5 and 10101 is 21.
    EXPECT_EQ(5u, in->read_uint(3));
    EXPECT_EQ(21u, in->read_uint(5));
    EXPECT_EQ(0u, in->read_u8());
    // A field of no bits gives 0 and leaves the position alone.
    EXPECT_EQ(0u, in->read_uint(0));
    EXPECT_EQ(2, in->get_position());

    StreamOver sint(std::string("\xF7", 1));
    // The high bit of the field is its sign: 1111 is -1, while 0111 is 7.
    EXPECT_EQ(-1, sint->read_sint(4));
    EXPECT_EQ(7, sint->read_sint(4));

    // A byte read drops the unread bits of the current byte.
    StreamOver mixed(std::string("\xFF\x34\x12\x00\x00\x01\x00", 7));
    EXPECT_EQ(1u, mixed->read_uint(1));
    EXPECT_EQ(0x1234, mixed->read_u16());
    EXPECT_FLOAT_EQ(1.0f, mixed->read_fixed());
}

TEST(SwfStreamTest, WideBitFieldsAcrossBytes)
{
    SwfBitWriter w;
    w.Ub(3, 2);
    // This field starts at bit 2 and so spreads over five bytes. The next one needs 18 bits, as 17
    // signed bits reach just -65536.
    w.Ub(0xDEADBEEF, 32);
    w.Sb(-70000, 18);
    StreamOver in(w.Bytes());
    EXPECT_EQ(3u, in->read_uint(2));
    EXPECT_EQ(0xDEADBEEFu, in->read_uint(32));
    EXPECT_EQ(-70000, in->read_sint(18));
}

TEST(SwfStreamTest, CountsAndStrings)
{
    // The literal is split after \x03 because the letters abc would otherwise be read as more hex
    // digits.
    StreamOver in(std::string("\xFF\x34\x12\x05" "\x03" "abc" "hi\0" "\x00", 13));
    EXPECT_EQ(0x1234, in->read_variable_count());
    EXPECT_EQ(5, in->read_variable_count());
    EXPECT_EQ("abc", in->read_string_with_length());
    EXPECT_EQ(8, in->get_position());
    EXPECT_EQ("hi", in->read_string());
    EXPECT_EQ("", in->read_string_with_length());
}

TEST(SwfStreamTest, TagHeadersShortAndLong)
{
    // 0x0043 is code 1 with length 3, in two bytes. 0x003F is code 0 with the length mark 63, so
    // the real length follows in four bytes.
    StreamOver in(U16(0x0043) + "abc" + U16(0x003F) + U32(256) + std::string(256, 'x') + U16(1 << 6));
    EXPECT_EQ(1, in->open_tag());
    EXPECT_EQ(5, in->get_tag_end_position());
    in->close_tag();

    EXPECT_EQ(0, in->open_tag());
    EXPECT_EQ(11, in->get_position());  // body 6 bytes after the header's start
    EXPECT_EQ(11 + 256, in->get_tag_end_position());
    in->read_u32();
    in->close_tag();
    EXPECT_EQ(267, in->get_position());

    EXPECT_EQ(1, in->open_tag());
    in->close_tag();
    EXPECT_EQ(-1, in->open_tag());  // no header left
}

TEST(SwfStreamTest, CloseTagLandsOnTheEndWhateverWasRead)
{
    StreamOver in(SwfTag(9, "0123456789") + "next");
    EXPECT_EQ(9, in->open_tag());
    in->read_u32();
    in->close_tag();
    // The header takes 2 bytes and the body 10. Four bytes were read, and closing skips the other
    // six.
    EXPECT_EQ(12, in->get_position());
}

TEST(SwfStreamTest, ReadsStopAtTheInnermostTagEnd)
{
    // An outer tag of 12 bytes holds an inner tag that claims 40.
    const std::string inner = U16((7 << 6) | 0x3F) + U32(40) + "wxyz";
    // The outer body starts at 2 and ends at 14. The inner body starts at 8, so its claimed end of
    // 48 is cut to 14.
    StreamOver in(SwfTag(39, inner + "ab") + "AFTER");
    EXPECT_EQ(39, in->open_tag());
    EXPECT_EQ(7, in->open_tag());
    EXPECT_EQ(14, in->get_tag_end_position());  // cut to the enclosing tag
    EXPECT_EQ("wxyzab", in->read_string());      // stops at the end, not in "AFTER"
    EXPECT_EQ(0u, in->read_u32());
    // A move past the end is refused and leaves the position as it was.
    EXPECT_FALSE(in->set_position(15));
    EXPECT_EQ(14, in->get_position());
    in->close_tag();
    EXPECT_EQ(-1, in->open_tag());  // no room for a header inside the outer tag
    in->close_tag();
    EXPECT_EQ("AFTER", in->read_string().substr(0, 5));
}
