/*
 * Checks the table from peak sample to volume level, and a byte buffer that grows as data is
 * appended. AppendBuffer returns the buffer to use from then on and reports its length and size
 * through the last two arguments.
 */
#include "media/codec/decode_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(DecodeUtilTest, LevelFollowsThePeakThroughTheTable)
{
    const struct
    {
        // The sign doesn't matter, and several cases sit on both sides of a step: 9999 gives 50,
        // 10000 gives 60.
        short peak;
        unsigned short level;
    } cases[] = {{0, 0},      {999, 0},    {1000, 10},  {3999, 30},  {4999, 40},  {5000, 40},  {6000, 50},
                 {9999, 50},  {10000, 60}, {14999, 60}, {15000, 70}, {18999, 70}, {19000, 80}, {21999, 80},
                 {22000, 90}, {32767, 90}, {-32768, 90}, {-4999, 40}};
    for (const auto& c : cases) {
        std::vector<short> samples = {1, -2, c.peak, 3};
        // The length counts samples here, not bytes.
        EXPECT_EQ(c.level, CDecodeUtil::GetVolumeLevel(samples.data(), 4)) << c.peak;
    }
    short one = 30000;
    EXPECT_EQ(0, CDecodeUtil::GetVolumeLevel(nullptr, 4));
    EXPECT_EQ(0, CDecodeUtil::GetVolumeLevel(&one, 0));
}

TEST(DecodeUtilTest, AppendBufferGrowsOnlyWhenTheBytesDoNotFitWithRoomToSpare)
{
    unsigned char data[300];
    for (int i = 0; i < 300; ++i) {
        data[i] = static_cast<unsigned char>(i);
    }
    int len = 0;
    int size = 0;
    unsigned char* buffer = CDecodeUtil::AppendBuffer(nullptr, 0, 0, data, 50, len, size);
    EXPECT_EQ(50, len);
    // A new block gets 100 bytes beyond its content: 50 + 100 here, 150 + 100 below.
    EXPECT_EQ(150, size);

    unsigned char* same = CDecodeUtil::AppendBuffer(buffer, size, len, data + 50, 99, len, size);
    EXPECT_EQ(buffer, same);
    EXPECT_EQ(149, len);
    EXPECT_EQ(150, size);

    // exactly the room left counts as not fitting
    unsigned char* grown = CDecodeUtil::AppendBuffer(buffer, size, len, data + 149, 1, len, size);
    EXPECT_NE(buffer, grown);
    EXPECT_EQ(150, len);
    EXPECT_EQ(250, size);
    EXPECT_EQ(0, memcmp(grown, data, 150));
    // Growing returned a new block and left the old one to the caller, so both are released.
    CDecodeUtil::ReleaseBuffer(buffer);
    CDecodeUtil::ReleaseBuffer(grown);
    CDecodeUtil::ReleaseBuffer(nullptr);
}
