/*
 * Checks the UTF-8 decoder and encoder against tables of byte sequences, and the random generator
 * against its first three numbers. The decoder moves a cursor and the encoder an index, so a table
 * row tests how far the call moved as well as what it produced.
 */
#include <gtest/gtest.h>

#include <string>

#include "VuzOrev/vz_random.h"
#include "VuzOrev/vz_utf8.h"
#include "tests/support/fresh_process.h"

TEST(VzUtf8Test, DecodesAndRefusesSequences)
{
    struct Case
    {
        const char* bytes;
        uint32_t code;
        int consumed;
    };
    // A two-byte row worked through: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. A code of 0 means the
    // text ended, while malformed input gives 0xFFFD.
    const Case cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xC0\x80", 0xFFFD, 2},              // overlong: both bytes consumed
        {"\xE0", 0, 1},                       // cut by the end of text
        {"\xE9\x41", 0xFFFD, 1},              // the A is not consumed
        {"\xED\xA0\x80", 0xFFFD, 3},          // surrogate
        {"\xEF\xBF\xBF", 0xFFFD, 3},          // U+FFFF
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4},    // no upper limit for four bytes
        {"\xFC\x84\x80\x80\x80\x80", 0x4000000, 6},
        {"\x80", 0xFFFD, 1},
        {"\xFE", 0xFFFD, 1},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const char* cursor = c.bytes;
        EXPECT_EQ(c.code, decode_next_unicode_character(&cursor)) << c.bytes;
        EXPECT_EQ(c.consumed, cursor - c.bytes) << c.bytes;
    }
}

TEST(VzUtf8Test, EncodesUpToSixBytes)
{
    struct Case
    {
        uint32_t code;
        std::string bytes;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0xD800, "\xED\xA0\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0x80000000, ""},
    };
    for (const Case& c : cases) {
        // Starting at index 1 shows that the encoder appends at the index. For 0x80000000 the
        // index stays at 1, which makes the compared string empty.
        char buffer[8] = {'?'};
        int index = 1;
        encode_unicode_character(buffer, &index, c.code);
        EXPECT_EQ(c.bytes, std::string(buffer + 1, static_cast<size_t>(index - 1))) << c.code;
    }
}

// The generator's state is the process's: the fixed seed shows from a
// fresh process.
TEST(VzRandomTest, FollowsTheFixedSeed)
{
    RunInFreshProcess({}, [&] {
        EXPECT_EQ(3168642946u, create_random());
        EXPECT_EQ(3180673740u, create_random());
        EXPECT_EQ(3939981913u, create_random());
    });
}
