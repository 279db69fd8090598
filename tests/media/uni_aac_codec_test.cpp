/*
 * Checks the AAC decoder with one-second tones made by ffmpeg, judging the PCM by length, pitch
 * and equality between decoders rather than against stored samples. ADTS frames go in through
 * DecodePacket, which returns the result code together with the samples. A decoder carries state
 * from frame to frame, so tests that compare two of them feed both the same frames in the same
 * order. The last test covers creation by kind number and destruction.
 */
#include "media/codec/uni_aac_codec.h"

#include "base/types.h"
#include "tests/media/audio_test_util.h"
#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

#include <gtest/gtest.h>

namespace {

// ADTS frames of a one-second 1 kHz AAC-LC tone.
std::vector<std::vector<uint8_t>> MakeTone(const TempFolder& dir, int rate, int channels)
{
    // Rate and channel count in the name keep several tones apart in one folder.
    const std::string path = dir / ("tone" + std::to_string(rate) + "_" + std::to_string(channels) + ".aac");
    EXPECT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=" + std::to_string(rate) + ":duration=1",
                        "-ac", std::to_string(channels), "-c:a", "aac", "-b:a", "48k", "-f", "adts", path}));
    return SplitAdts(ReadWholeFile(path));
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
    TempFolder dir;
    // The cases mix raising and lowering the rate with mono and stereo on either side.
    const struct
    {
        int streamRate, streamChannels, outRate, outChannels;
    } cases[] = {{8000, 1, 16000, 1}, {16000, 1, 48000, 2}, {22050, 2, 44000, 2}, {44100, 2, 16000, 1},
                 {48000, 1, 32000, 1}, {44100, 1, 48000, 2}};
    for (const auto& c : cases) {
        const auto frames = MakeTone(dir, c.streamRate, c.streamChannels);
        ASSERT_GT(frames.size(), 5u);
        AudioDecoderPtr decoder(CreateUniAudioDecode(0, c.outRate, c.outChannels));
        ASSERT_EQ(0, decoder->GetDecodeType());
        std::vector<int16_t> pcm;
        for (const auto& frame : frames) {
            DecodedAudio out = DecodePacket(*decoder, frame);
            pcm.insert(pcm.end(), out.pcm.begin(), out.pcm.end());
        }
        const std::string label = std::to_string(c.streamRate) + "/" + std::to_string(c.streamChannels) + " -> " +
                                  std::to_string(c.outRate) + "/" + std::to_string(c.outChannels);
        // pcm holds the samples of all channels in turn, so 96000 values in stereo at 48000 Hz are
        // one second. The tolerance leaves room for codec delay and padding.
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
    TempFolder dir;
    const auto frames = MakeTone(dir, 44100, 2);
    ASSERT_GT(frames.size(), 4u);

    AudioDecoderPtr separate(CreateUniAudioDecode(0, 44000, 2));
    std::vector<int16_t> expected;
    for (int i = 0; i < 3; ++i) {
        DecodedAudio out = DecodePacket(*separate, frames[i]);
        expected.insert(expected.end(), out.pcm.begin(), out.pcm.end());
    }
    AudioDecoderPtr joined(CreateUniAudioDecode(0, 44000, 2));
    // This PCM is dropped. A fresh decoder makes the same samples again below, to stand in front
    // of those from the joined packet.
    DecodePacket(*joined, frames[0]);
    DecodedAudio both = DecodePacket(*joined, Concat(frames[1], frames[2]));
    ASSERT_EQ(RV_OK, both.rv);
    std::vector<int16_t> actual = DecodePacket(*AudioDecoderPtr(CreateUniAudioDecode(0, 44000, 2)), frames[0]).pcm;
    actual.insert(actual.end(), both.pcm.begin(), both.pcm.end());
    EXPECT_EQ(expected, actual);
    EXPECT_GT(both.level, 0);

    // The second frame loses its sync word: only the first one's PCM comes out.
    AudioDecoderPtr damaged(CreateUniAudioDecode(0, 44000, 2));
    AudioDecoderPtr reference(CreateUniAudioDecode(0, 44000, 2));
    DecodePacket(*damaged, frames[0]);
    // Both decoders take frame 0 first, because AAC output overlaps with the frame before it; from
    // different states the same frame would give different samples.
    DecodePacket(*reference, frames[0]);
    std::vector<uint8_t> broken = frames[2];
    broken[0] = 0;
    // The result is still RV_OK, since the intact first frame gave PCM; the damage shows just in
    // the missing samples.
    DecodedAudio first = DecodePacket(*damaged, Concat(frames[1], broken));
    ASSERT_EQ(RV_OK, first.rv);
    EXPECT_EQ(DecodePacket(*reference, frames[1]).pcm, first.pcm);
}

TEST(UniAacCodecTest, InitialisationRetriesUntilAPacketHasAHeader)
{
    TempFolder dir;
    const auto frames = MakeTone(dir, 48000, 2);
    AudioDecoderPtr decoder(CreateUniAudioDecode(0, 48000, 2));
    std::vector<uint8_t> reservedRate = frames[0];
    // The index is held in bits 2 to 5 of this byte; 15 << 2 is 0x3C and sets all four, whatever
    // rate was there.
    reservedRate[2] |= 15 << 2; // sampling frequency index 15 is reserved
    EXPECT_EQ(RV_ERROR_FAILURE, DecodePacket(*decoder, reservedRate).rv);
    // An empty packet fails in the same way. Neither failure spoils the decoder, as the same
    // object goes on to decode the good frames.
    EXPECT_EQ(RV_ERROR_FAILURE, DecodePacket(*decoder, {}).rv);
    // The first frame only fills FAAD2's delay; the next ones give PCM.
    DecodePacket(*decoder, frames[0]);
    DecodedAudio out = DecodePacket(*decoder, frames[1]);
    EXPECT_EQ(RV_OK, out.rv);
    EXPECT_FALSE(out.pcm.empty());
}

TEST(UniAacCodecTest, CreationAndDestructionByKind)
{
    // An unknown kind gives a null pointer, and destroying null reports -1 instead of crashing.
    EXPECT_EQ(nullptr, CreateUniAudioDecode(2, 16000, 1));
    EXPECT_EQ(-1, DestroyUniAudioDecode(nullptr));
    // Held as a plain pointer because the test destroys it itself and checks that this returns 0.
    IUniAudioDecoder* speex = CreateUniAudioDecode(1, 16000, 1);
    ASSERT_NE(nullptr, speex);
    EXPECT_EQ(1, speex->GetDecodeType());
    EXPECT_EQ(0, DestroyUniAudioDecode(speex));
}
