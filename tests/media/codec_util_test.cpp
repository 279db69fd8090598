/*
 * Checks the peak meter and the two-input mixer of CodecUtil. The 16-bit mix scales by a gain that
 * clipping lowers and that outlives the object, so the clipping test settles it with silence
 * before it starts and again near its end.
 */
#include "media/codec/codec_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<unsigned char> Pcm16(const std::vector<int16_t>& samples)
{
    std::vector<unsigned char> bytes(samples.size() * 2);
    memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

int16_t SampleAt(const unsigned char* p, size_t i)
{
    int16_t v;
    memcpy(&v, p + i * 2, 2);
    return v;
}

// The gain is shared by the whole process: silence brings it back to 1.
void SettleGain(CodecUtil& util)
{
    // 8000 bytes are 4000 samples, ample when a sample closes 1/32 of the gap to 1.
    std::vector<unsigned char> silence(8000, 0);
    util.AudioMix(silence.data(), silence.data(), static_cast<unsigned int>(silence.size()), 16);
}

} // namespace

TEST(CodecUtilTest, MetersPeakLevel)
{
    const struct {
        int16_t peak;
        int level;
    } cases[] = {{0, 0}, {999, 0}, {3500, 3}, {-12000, 6}, {32767, 9}, {-32768, 9}};
    for (const auto& c : cases) {
        // odd offset: capture buffers need not be aligned
        std::vector<unsigned char> bytes = Pcm16({100, c.peak, -50});
        bytes.insert(bytes.begin(), 0);
        // The length is in bytes: 6 covers the three samples. The magnitude of -32768 doesn't fit
        // in 16 bits, yet it has to give the top level.
        EXPECT_EQ(c.level, CodecUtil::GetLevelBySample(bytes.data() + 1, 6)) << c.peak;
    }
    EXPECT_EQ(0, CodecUtil::GetLevelBySample(nullptr, 6));
    const int16_t one = 20000;
    // One byte holds no whole sample, so the level is 0 despite the loud value.
    EXPECT_EQ(0, CodecUtil::GetLevelBySample(&one, 1));
}

TEST(CodecUtilTest, ClippingMixLowersSharedGainThenRecovers)
{
    CodecUtil util;
    SettleGain(util);
    auto a = Pcm16({20000, 20000, 1000});
    auto b = Pcm16({20000, 20000, 1000});
    const unsigned char* out = util.AudioMix(a.data(), b.data(), static_cast<unsigned int>(a.size()), 16);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(32767, SampleAt(out, 0));
    double gain = 32767.0 / 40000;
    gain += (1 - gain) / 32;
    // the second pair no longer clips: scaled by the recovering gain
    const int second = static_cast<int>(40000 * gain);
    // The gain is 0.819175 after the clip and about 0.824826 one step later, so second is 32993,
    // which the next check caps at 32767.
    EXPECT_NEAR(32767, second, 1000);
    EXPECT_EQ(std::min(second, 32767), SampleAt(out, 1));

    // a second mixer sees the same lowered gain
    CodecUtil other;
    auto c = Pcm16({10000});
    const unsigned char* mixed = other.AudioMix(c.data(), c.data(), 2, 16);
    // At a gain of 1 the sum would be exactly 20000.
    EXPECT_LT(SampleAt(mixed, 0), 20000);
    SettleGain(other);
    EXPECT_NEAR(20000, SampleAt(other.AudioMix(c.data(), c.data(), 2, 16), 0), 1);
}

TEST(CodecUtilTest, MixesEightBitAndRefusesOtherWidths)
{
    CodecUtil util;
    unsigned char a[] = {200, 250, 128};
    unsigned char b[] = {100, 250, 128};
    const unsigned char* out = util.AudioMix(a, b, 3, 8);
    ASSERT_NE(nullptr, out);
    // Unsigned 8-bit samples rest at 128, which is taken off once: 200 + 100 - 128 = 172. The next
    // pair gives 372, and 372 - 256 = 116.
    EXPECT_EQ(172, out[0]);
    EXPECT_EQ(116, out[1]); // wraps modulo 256
    EXPECT_EQ(128, out[2]);
    EXPECT_EQ(nullptr, util.AudioMix(a, b, 3, 24));
    EXPECT_EQ(nullptr, util.AudioMix(nullptr, b, 3, 8));
}
