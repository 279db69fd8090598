/*
 * Feeds length-prefixed H.264 units and an AVC configuration record to the converter and compares
 * the start-code output byte for byte. The cases go through Convert, which also watches for writes
 * beyond the room it announced. The big-endian read helpers are tested on their own.
 */
#include "media/codec/h264_annexb.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint8_t> Convert(const std::vector<uint8_t>& in, size_t room)
{
    // The 16 extra bytes keep their 0xEE pattern unless the converter writes past the room it was
    // told about.
    std::vector<uint8_t> out(room + 16, 0xEE);
    const int n = H264ConvMp4ToAnnexBByFrame(reinterpret_cast<const char*>(in.data()), static_cast<int>(in.size()),
                                             reinterpret_cast<char*>(out.data()), static_cast<int>(room));
    for (size_t i = room; i < out.size(); ++i) {
        EXPECT_EQ(0xEE, out[i]) << "written past the room at " << i;
    }
    out.resize(n);
    return out;
}

} // namespace

TEST(H264AnnexBTest, LengthPrefixesBecomeStartCodes)
{
    const std::vector<uint8_t> twoUnits = {0, 0, 0, 3, 0x65, 0x88, 0x84, 0, 0, 0, 2, 0x41, 0x9A};
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 0, 1, 0x41, 0x9A}),
              Convert(twoUnits, twoUnits.size()));

    std::vector<uint8_t> truncated = twoUnits;
    truncated[10] = 9; // the second unit claims more than is left
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x88, 0x84}), Convert(truncated, truncated.size()));

    // The first unit takes 4 + 3 = 7 of the 8 bytes, and the one left cannot hold the next start
    // code. Output stops at a unit boundary, not in the middle of a unit.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x65, 0x88, 0x84}), Convert(twoUnits, 8)) << "no room for the second";
    EXPECT_TRUE(Convert({0, 0, 0}, 16).empty());
    // Four 0xFF bytes read as a signed int give -1, which a mere "longer than what is left"
    // comparison would let through.
    EXPECT_TRUE(Convert({0xFF, 0xFF, 0xFF, 0xFF, 1}, 16).empty());
}

TEST(H264AnnexBTest, ConfigurationRecordGivesItsParameterSets)
{
    // version 1, profile, compatibility, level, 0xFF, 0xE1, SPS length 4, SPS, PPS count 1, PPS length 2, PPS
    const std::vector<uint8_t> record = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0, 4, 0x67, 0x42, 0xC0, 0x1E,
                                         1, 0, 2, 0x68, 0xCE};
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0, 0, 0, 1, 0x68, 0xCE}),
              Convert(record, 64));
}

TEST(H264AnnexBTest, BytesAreReadBigEndian)
{
    const unsigned char bytes[] = {0x12, 0x34, 0x56};
    int pos = 0;
    unsigned char c = 0;
    unsigned short s = 0;
    GetChar(bytes, pos, c);
    GetUI16(bytes, pos, s);
    EXPECT_EQ(0x12, c);
    EXPECT_EQ(0x3456, s);
    EXPECT_EQ(3, pos);
}
