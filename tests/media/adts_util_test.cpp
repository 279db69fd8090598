/*
 * Checks the conversion between an AAC decoder config and a 7-byte ADTS header in both directions,
 * and the lookups of rate and channel indexes. AdtsFor and ConfigFrom wrap the two conversions
 * with their success checks, so that tests can compare whole byte vectors and chain them into
 * round trips.
 */
#include "media/codec/adts_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ByteVector = std::vector<unsigned char>;

ByteVector AdtsFor(const ByteVector& config, int frameLen)
{
    ByteVector header(kAdtsHeaderLen);
    // Goes in as the room in the buffer and comes back as the bytes written.
    int len = kAdtsHeaderLen;
    EXPECT_TRUE(GetAdtsFromDecInfo(header.data(), &len, config.data(), static_cast<int>(config.size()), frameLen));
    EXPECT_EQ(kAdtsHeaderLen, len);
    return header;
}

ByteVector ConfigFrom(const ByteVector& adts)
{
    // Room for the longer, five-byte config with SBR; the resize below cuts a plain one to two
    // bytes.
    ByteVector config(5);
    unsigned int len = 5;
    EXPECT_TRUE(GetAACConfigureFromAdts(adts.data(), static_cast<unsigned int>(adts.size()), config.data(), &len));
    config.resize(len);
    return config;
}

} // namespace

TEST(AdtsUtilTest, FindsTableIndexes)
{
    // Each value goes through both lookups, and 15 means not found. Eight channels have index 7,
    // while a count of seven has none.
    const struct {
        int value;
        int sr;
        int ch;
    } cases[] = {{44100, 4, 15}, {22050, 7, 15}, {12345, 15, 15}, {0, 13, 0}, {2, 15, 2}, {8, 15, 7}, {7, 15, 15}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.sr, FindSRIndex(c.value)) << c.value;
        EXPECT_EQ(c.ch, FindCHIndex(c.value)) << c.value;
    }
}

TEST(AdtsUtilTest, BuildsHeaderFromLcConfig)
{
    // The length field counts the header: 300 + 7 = 307. 307 >> 3 is 0x26, and the low three bits,
    // 3, sit at the top of 0x7F.
    EXPECT_EQ((ByteVector{0xFF, 0xF1, 0x50, 0x80, 0x26, 0x7F, 0xFC}), AdtsFor({0x12, 0x10}, 300));
    // 16000 Hz mono; the largest frame the 13-bit length carries
    EXPECT_EQ((ByteVector{0xFF, 0xF1, 0x60, 0x43, 0xFF, 0xFF, 0xFC}), AdtsFor({0x14, 0x08}, 0x1FFF - 7));
}

TEST(AdtsUtilTest, SbrSignallingSurvivesBothDirections)
{
    const ByteVector sbrHeader = {0xFF, 0xF9, 0x5C, 0x80, 0x26, 0x7F, 0xFC};
    // The first two bytes give rate index 7, 22050 Hz; the other three add object type 5 with
    // index 4, 44100 Hz. The header's ID bit carries that extension across.
    const ByteVector sbrConfig = {0x13, 0x90, 0x56, 0xE5, 0xA0};
    EXPECT_EQ(sbrConfig, ConfigFrom(sbrHeader));
    const ByteVector header = AdtsFor(sbrConfig, 300);
    EXPECT_EQ(0x08, header[1] & 0x08); // ID bit
    EXPECT_EQ(sbrConfig, ConfigFrom(header));

    const ByteVector lcConfig = {0x12, 0x10};
    EXPECT_EQ(lcConfig, ConfigFrom(AdtsFor(lcConfig, 100)));
}

TEST(AdtsUtilTest, RefusesInputOutsideTheRules)
{
    ByteVector config(5);
    unsigned int configLen = 5;
    // The channel field runs over two bytes: the last bit of 0x51 and the top two of 0xC0 make 7.
    const ByteVector sevenChannels = {0xFF, 0xF1, 0x51, 0xC0, 0x26, 0x7F, 0xFC};
    EXPECT_FALSE(GetAACConfigureFromAdts(sevenChannels.data(), 7, config.data(), &configLen));
    const ByteVector stereo = {0xFF, 0xF1, 0x50, 0x80, 0x26, 0x7F, 0xFC};
    EXPECT_FALSE(GetAACConfigureFromAdts(stereo.data(), 6, config.data(), &configLen));
    // Refused although this stereo config would fit in two bytes: the caller must offer room for
    // five.
    configLen = 4;
    EXPECT_FALSE(GetAACConfigureFromAdts(stereo.data(), 7, config.data(), &configLen));
    EXPECT_FALSE(GetAACConfigureFromAdts(nullptr, 7, config.data(), &configLen));

    ByteVector header(7);
    int headerLen = 6;
    const ByteVector lc = {0x12, 0x10};
    EXPECT_FALSE(GetAdtsFromDecInfo(header.data(), &headerLen, lc.data(), 2, 100));
    headerLen = 7;
    EXPECT_FALSE(GetAdtsFromDecInfo(header.data(), &headerLen, lc.data(), 3, 100));
    // With the 7-byte header this makes 0x2000, one more than 13 bits hold.
    EXPECT_FALSE(GetAdtsFromDecInfo(header.data(), &headerLen, lc.data(), 2, 0x1FFF - 6));
    EXPECT_FALSE(GetAdtsFromDecInfo(header.data(), &headerLen, lc.data(), 2, -1));
    EXPECT_FALSE(GetAdtsFromDecInfo(header.data(), &headerLen, nullptr, 2, 100));
}
