/*
 * Checks the conversion between audio sample formats, first on its own and then around the
 * resampling filter. ConvertOne sends a single sample through a fresh converter, so each format
 * pair can be compared with a value worked out by hand. The later tests use strides to split
 * channels, run the full resampler from bytes to floats, and compare a compensated filter with a
 * plain one.
 */
#include "media/codec/resample_context.h"
#include "media/codec/sample_format_converter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kvresample;

namespace {

// In and Out have to match the two formats, because their sizes give the strides in bytes. There
// is one pointer and one stride per channel, and the five unused slots stay zero.
template <typename In, typename Out>
Out ConvertOne(AVSampleFormat inFmt, AVSampleFormat outFmt, In value)
{
    AVAudioConvert* ctx = av_audio_convert_alloc(outFmt, 1, inFmt, 1, nullptr, 0);
    EXPECT_NE(nullptr, ctx);
    Out result{};
    void* const out[6] = {&result};
    const void* const in[6] = {&value};
    const int outStride[6] = {static_cast<int>(sizeof(Out))};
    const int inStride[6] = {static_cast<int>(sizeof(In))};
    EXPECT_EQ(0, av_audio_convert(ctx, out, outStride, in, inStride, 1));
    av_audio_convert_free(ctx);
    return result;
}

} // namespace

TEST(SampleFormatConverterTest, ConvertsEachPairElementByElement)
{
    // Unsigned bytes are centred on 128: 0 becomes -128 * 256 = -32768, and 255 becomes 127 * 256
    // = 0x7F00.
    EXPECT_EQ(-32768, (ConvertOne<uint8_t, int16_t>(AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_S16, 0)));
    EXPECT_EQ(0x7F00, (ConvertOne<uint8_t, int16_t>(AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_S16, 255)));
    EXPECT_EQ(0x80 + 0x12, (ConvertOne<int16_t, uint8_t>(AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_U8, 0x1234)));
    EXPECT_EQ(0x12340000, (ConvertOne<int16_t, int32_t>(AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32, 0x1234)));
    // Narrowing keeps the upper 16 bits and rounds down: -65537 / 65536 gives -2, not -1.
    EXPECT_EQ(-2, (ConvertOne<int32_t, int16_t>(AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S16, -0x10001)));
    EXPECT_FLOAT_EQ(-0.5f, (ConvertOne<int16_t, float>(AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_FLT, -16384)));
    // (160 - 128) / 128 = 0.25.
    EXPECT_DOUBLE_EQ(0.25, (ConvertOne<uint8_t, double>(AV_SAMPLE_FMT_U8, AV_SAMPLE_FMT_DBL, 160)));
    // float to integers: scaled, rounded, saturated
    EXPECT_EQ(16384, (ConvertOne<float, int16_t>(AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, 0.5f)));
    // 1.5 * 32768 = 49152 is beyond the range and stops at 32767.
    EXPECT_EQ(32767, (ConvertOne<float, int16_t>(AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16, 1.5f)));
    EXPECT_EQ(-32768, (ConvertOne<double, int16_t>(AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_S16, -2.0)));
    EXPECT_EQ(255, (ConvertOne<double, uint8_t>(AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_U8, 1.0)));
    EXPECT_EQ(2147483647, (ConvertOne<double, int32_t>(AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_S32, 1.0)));
    // Scales back to 2.6, which rounds to 3; cutting it off would give 2.
    EXPECT_EQ(3, (ConvertOne<double, int16_t>(AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_S16, 2.6 / 32768)));
    EXPECT_FLOAT_EQ(0.125f, (ConvertOne<double, float>(AV_SAMPLE_FMT_DBL, AV_SAMPLE_FMT_FLT, 0.125)));
}

TEST(SampleFormatConverterTest, InterleavedToPlanarByStrides)
{
    const int16_t interleaved[6] = {100, -100, 200, -200, 300, -300};
    float left[3] = {};
    float right[3] = {};
    AVAudioConvert* ctx = av_audio_convert_alloc(AV_SAMPLE_FMT_FLT, 2, AV_SAMPLE_FMT_S16, 2, nullptr, 0);
    ASSERT_NE(nullptr, ctx);
    void* const out[6] = {left, right};
    // The right channel starts one sample in, and both step 4 bytes, over one pair of 16-bit
    // samples. The output also steps 4 bytes, there the size of one float.
    const void* const in[6] = {interleaved, interleaved + 1};
    const int outStride[6] = {4, 4};
    const int inStride[6] = {4, 4};
    ASSERT_EQ(0, av_audio_convert(ctx, out, outStride, in, inStride, 3));
    av_audio_convert_free(ctx);
    EXPECT_FLOAT_EQ(300 / 32768.0f, left[2]);
    EXPECT_FLOAT_EQ(-200 / 32768.0f, right[1]);
}

TEST(SampleFormatConverterTest, RefusesAndSizes)
{
    // Refused for unequal channel counts, and below for a planar output format.
    EXPECT_EQ(nullptr, av_audio_convert_alloc(AV_SAMPLE_FMT_S16, 2, AV_SAMPLE_FMT_S16, 1, nullptr, 0));
    EXPECT_EQ(nullptr, av_audio_convert_alloc(AV_SAMPLE_FMT_S16P, 1, AV_SAMPLE_FMT_S16, 1, nullptr, 0));
    // Indexed by the format's number: five interleaved formats, the same five as planar, and 0 for
    // the number after them.
    const int sizes[] = {1, 2, 4, 4, 8, 1, 2, 4, 4, 8, 0};
    for (int fmt = 0; fmt <= 10; ++fmt) {
        EXPECT_EQ(sizes[fmt], kvresample::av_get_bytes_per_sample(static_cast<AVSampleFormat>(fmt))) << fmt;
    }
    EXPECT_EQ(0, kvresample::av_get_bytes_per_sample(AV_SAMPLE_FMT_NONE));
}

TEST(SampleFormatConverterTest, ResamplerConvertsFormatsAroundTheFilter)
{
    ReSampleContext* s = av_audio_resample_init(2, 1, 32000, 16000, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_U8, 16, 10, 0, 0.8);
    ASSERT_NE(nullptr, s);
    std::vector<uint8_t> in(400, 192); // +0.5
    // The room is counted per channel, so two channels need twice as many floats.
    std::vector<float> out(audio_resample_output_room(s, 400) * 2);
    const int n = audio_resample(s, out.data(), in.data(), 400);
    // Doubling the rate of 400 samples would give 800; the filter holds some back at the end of
    // the input.
    EXPECT_GT(n, 700);
    for (int i = 0; i < 2 * n; ++i) {
        ASSERT_NEAR(0.5, out[i], 0.001) << i;
    }
    audio_resample_close(s);
}

TEST(SampleFormatConverterTest, CompensationAddsSamples)
{
    AVResampleContext* plain = av_resample_init(16000, 16000, 16, 10, 0, 0.8);
    AVResampleContext* stretched = av_resample_init(16000, 16000, 16, 10, 0, 0.8);
    ASSERT_NE(nullptr, plain);
    // Asks for 10 extra samples spread over 1000 of output. The run is longer than that, so all 10
    // must show, and no more.
    av_resample_compensate(stretched, 10, 1000);
    std::vector<int16_t> src(2000, 1000);
    std::vector<int16_t> dst(4000);
    int consumed = 0;
    const int a = av_resample(plain, dst.data(), src.data(), &consumed, 2000, 4000, 1);
    const int b = av_resample(stretched, dst.data(), src.data(), &consumed, 2000, 4000, 1);
    EXPECT_EQ(a + 10, b);
    av_resample_close(plain);
    av_resample_close(stretched);
}
