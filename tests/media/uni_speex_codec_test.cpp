#include "media/codec/uni_speex_codec.h"

#include "base/types.h"
#include "tests/media/audio_test_util.h"
#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

#include <gtest/gtest.h>

namespace {

// Speex packets of a one-second 1 kHz tone as FLV carries them, each of
// `frames` 20-ms frames.
std::vector<std::vector<uint8_t>> MakeTone(const TempFolder& dir, int frames)
{
    const std::string path = dir / ("speex" + std::to_string(frames) + ".flv");
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=16000:duration=1", "-c:a", "libspeex",
                        "-frames_per_packet", std::to_string(frames), "-f", "flv", path}));
    std::vector<std::vector<uint8_t>> packets;
    for (const auto& body : ReadFlvBodies(path, 8)) {
        if (body.size() > 1) {
            packets.emplace_back(body.begin() + 1, body.end()); // after the sound flags
        }
    }
    return packets;
}

} // namespace

TEST(UniSpeexCodecTest, ToneKeepsItsFrequencyInEveryOutputFormat)
{
    TempFolder dir;
    const auto packets = MakeTone(dir, 1);
    ASSERT_GT(packets.size(), 40u);
    const struct
    {
        int rate, channels;
    } outputs[] = {{16000, 1}, {44000, 2}, {48000, 1}, {32000, 2}};
    for (const auto& o : outputs) {
        AudioDecoderPtr decoder(CreateUniAudioDecode(1, o.rate, o.channels));
        std::vector<int16_t> pcm;
        for (const auto& packet : packets) {
            DecodedAudio out = DecodePacket(*decoder, packet);
            pcm.insert(pcm.end(), out.pcm.begin(), out.pcm.end());
        }
        EXPECT_NEAR(1.0, static_cast<double>(pcm.size()) / o.channels / o.rate, 0.05) << o.rate << "/" << o.channels;
        EXPECT_NEAR(1000, DominantFrequency(pcm, o.channels, o.rate), 20) << o.rate << "/" << o.channels;
    }
}

TEST(UniSpeexCodecTest, PacketsOfUpToSixFramesDecodeAndLongerOnesAreRefused)
{
    TempFolder dir;
    for (int frames : {3, 6, 8}) {
        const auto packets = MakeTone(dir, frames);
        ASSERT_GT(packets.size(), 2u);
        AudioDecoderPtr decoder(CreateUniAudioDecode(1, 16000, 1));
        DecodePacket(*decoder, packets[0]); // fills the resampler's filter
        DecodedAudio out = DecodePacket(*decoder, packets[1]);
        if (frames > 6) {
            EXPECT_EQ(RV_ERROR_FAILURE, out.rv) << frames;
            continue;
        }
        ASSERT_EQ(RV_OK, out.rv) << frames;
        // 16000 Hz mono in and out: once the filter is full, every frame's 320 samples come through
        EXPECT_EQ(320u * frames, out.pcm.size()) << frames;
        EXPECT_GT(out.level, 0) << frames;
    }
}

TEST(UniSpeexCodecTest, RefusesPacketsOfNineBytesOrFewer)
{
    TempFolder dir;
    const auto packets = MakeTone(dir, 1);
    AudioDecoderPtr decoder(CreateUniAudioDecode(1, 16000, 1));
    std::vector<uint8_t> nine(packets[5].begin(), packets[5].begin() + 9);
    EXPECT_EQ(RV_ERROR_FAILURE, DecodePacket(*decoder, nine).rv);
    std::vector<uint8_t> ten(packets[5].begin(), packets[5].begin() + 10);
    DecodedAudio out = DecodePacket(*decoder, ten);
    // ten bytes are taken; a cut frame may or may not give samples, but nothing is refused up front
    EXPECT_NE(0xFFFF, out.level);
}
