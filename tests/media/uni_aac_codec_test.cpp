#include "media/codec/uni_aac_codec.h"

#include "base/types.h"
#include "tests/media/codec_fixture.h"
#include "tests/media/tone_probe.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct DecoderDeleter
{
    void operator()(IUniAudioDecoder* p) const { DestroyUniAudioDecode(p); }
};
using DecoderPtr = std::unique_ptr<IUniAudioDecoder, DecoderDeleter>;

// ADTS frames of a one-second 1 kHz AAC-LC tone.
std::vector<std::vector<uint8_t>> MakeTone(const CodecFixture& fixture, int rate, int channels)
{
    const std::string path = fixture.Path("tone" + std::to_string(rate) + "_" + std::to_string(channels) + ".aac");
    EXPECT_TRUE(fixture.Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=" + std::to_string(rate) +
                                ":duration=1", "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", "48k", "-f",
                                "adts", path}));
    return SplitAdts(ReadFileBytes(path));
}

struct Output
{
    int rv;
    std::vector<uint8_t> pcm;
    unsigned short level;
};

Output Decode(IUniAudioDecoder& decoder, std::vector<uint8_t> packet)
{
    unsigned char* out = nullptr;
    unsigned int outLen = 0;
    unsigned short level = 0xFFFF;
    Output result{decoder.Decode(packet.data(), static_cast<int>(packet.size()), out, outLen, level), {}, level};
    if (result.rv == RV_OK) {
        result.pcm.assign(out, out + outLen);
    }
    return result;
}

std::vector<uint8_t> Concat(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<uint8_t> joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

} // namespace

// FAAD2 here reports mono streams as stereo (parametric stereo support) and
// rates up to 24000 Hz doubled (implicit SBR); the resampler is set up from
// what it reports, so the tone keeps its pitch either way.
TEST(UniAacCodecTest, ToneKeepsItsFrequencyInEveryOutputFormat)
{
    CodecFixture fixture;
    const struct
    {
        int streamRate, streamChannels, outRate, outChannels;
    } cases[] = {{8000, 1, 16000, 1}, {16000, 1, 48000, 2}, {22050, 2, 44000, 2}, {44100, 2, 16000, 1},
                 {48000, 1, 32000, 1}, {44100, 1, 48000, 2}};
    for (const auto& c : cases) {
        const auto frames = MakeTone(fixture, c.streamRate, c.streamChannels);
        ASSERT_GT(frames.size(), 5u);
        DecoderPtr decoder(CreateUniAudioDecode(0, c.outRate, c.outChannels));
        ASSERT_EQ(0, decoder->GetDecodeType());
        std::vector<int16_t> pcm;
        for (const auto& frame : frames) {
            Output out = Decode(*decoder, frame);
            const auto samples = ToSamples(out.pcm.data(), out.pcm.size());
            pcm.insert(pcm.end(), samples.begin(), samples.end());
        }
        const std::string label = std::to_string(c.streamRate) + "/" + std::to_string(c.streamChannels) + " -> " +
                                  std::to_string(c.outRate) + "/" + std::to_string(c.outChannels);
        const double seconds = static_cast<double>(pcm.size()) / c.outChannels / c.outRate;
        EXPECT_NEAR(1.0, seconds, 0.1) << label;
        EXPECT_NEAR(1000, DominantFrequency(pcm, c.outChannels, c.outRate), 20) << label;
        if (c.streamChannels == 1 && c.outChannels == 2) {
            // a mono tone is the same on both sides
            for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
                ASSERT_NEAR(pcm[i], pcm[i + 1], 2) << label;
            }
        }
    }
}

TEST(UniAacCodecTest, PacketOfTwoFramesDecodesBothAndStopsAtADamagedOne)
{
    CodecFixture fixture;
    const auto frames = MakeTone(fixture, 44100, 2);
    ASSERT_GT(frames.size(), 4u);

    DecoderPtr separate(CreateUniAudioDecode(0, 44000, 2));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i) {
        Output out = Decode(*separate, frames[i]);
        expected.insert(expected.end(), out.pcm.begin(), out.pcm.end());
    }
    DecoderPtr joined(CreateUniAudioDecode(0, 44000, 2));
    Decode(*joined, frames[0]);
    Output both = Decode(*joined, Concat(frames[1], frames[2]));
    ASSERT_EQ(RV_OK, both.rv);
    EXPECT_EQ(std::vector<uint8_t>(expected.begin(), expected.end()),
              Concat(Decode(*DecoderPtr(CreateUniAudioDecode(0, 44000, 2)), frames[0]).pcm, both.pcm));
    EXPECT_GT(both.level, 0);

    // The second frame loses its sync word: only the first one's PCM comes out.
    DecoderPtr damaged(CreateUniAudioDecode(0, 44000, 2));
    DecoderPtr reference(CreateUniAudioDecode(0, 44000, 2));
    Decode(*damaged, frames[0]);
    Decode(*reference, frames[0]);
    std::vector<uint8_t> broken = frames[2];
    broken[0] = 0;
    Output first = Decode(*damaged, Concat(frames[1], broken));
    ASSERT_EQ(RV_OK, first.rv);
    EXPECT_EQ(Decode(*reference, frames[1]).pcm, first.pcm);
}

TEST(UniAacCodecTest, InitialisationRetriesUntilAPacketHasAHeader)
{
    CodecFixture fixture;
    const auto frames = MakeTone(fixture, 48000, 2);
    DecoderPtr decoder(CreateUniAudioDecode(0, 48000, 2));
    std::vector<uint8_t> reservedRate = frames[0];
    reservedRate[2] |= 15 << 2; // sampling frequency index 15 is reserved
    EXPECT_EQ(RV_ERROR_FAILURE, Decode(*decoder, reservedRate).rv);
    EXPECT_EQ(RV_ERROR_FAILURE, Decode(*decoder, {}).rv);
    // The first frame only fills FAAD2's delay; the next ones give PCM.
    Decode(*decoder, frames[0]);
    Output out = Decode(*decoder, frames[1]);
    EXPECT_EQ(RV_OK, out.rv);
    EXPECT_FALSE(out.pcm.empty());
}

TEST(UniAacCodecTest, CreationAndDestructionByKind)
{
    EXPECT_EQ(nullptr, CreateUniAudioDecode(2, 16000, 1));
    EXPECT_EQ(-1, DestroyUniAudioDecode(nullptr));
    IUniAudioDecoder* speex = CreateUniAudioDecode(1, 16000, 1);
    ASSERT_NE(nullptr, speex);
    EXPECT_EQ(1, speex->GetDecodeType());
    EXPECT_EQ(0, DestroyUniAudioDecode(speex));
}
