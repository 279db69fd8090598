/*
 * Encodes tones to AAC and has the ADTS stream judged twice: by ffprobe and ffmpeg, and by the
 * project's own decoder, which gets the packets that SplitAdts cuts. Both paths must give back the
 * tone that went in. The other tests pin the input rules of EncodeFrame: which lengths it takes,
 * and how an unsupported channel count shows.
 */
#include "media/codec/aac_encode.h"

#include "base/types.h"
#include "tests/media/audio_encoder_test_util.h"
#include "tests/media/audio_test_util.h"
#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The ADTS stream of `seconds` of a tone, one EncodeFrame per encoder frame.
std::string EncodeTone(AudioEncoder& encoder, double frequency, int rate, int channels, int seconds)
{
    // 1024 samples for each channel at two bytes each: 4096 bytes for stereo, 2048 for mono.
    const unsigned int frameBytes = 1024 * channels * 2;
    std::vector<unsigned char> pcm = MakeTone(frequency, rate, channels, rate * seconds);
    std::string stream;
    // A tail shorter than one frame is left out: 88200 stereo sample frames make 86 calls and
    // leave 136 over.
    for (size_t offset = 0; offset + frameBytes <= pcm.size(); offset += frameBytes) {
        unsigned char* out = nullptr;
        // Starts at zero, so a call that yields no bytes yet adds nothing to the stream.
        unsigned int outLen = 0;
        EXPECT_EQ(RV_OK, encoder.EncodeFrame(pcm.data() + offset, frameBytes, out, outLen));
        stream.append(reinterpret_cast<const char*>(out), outLen);
    }
    return stream;
}

} // namespace

TEST(AacEncodeTest, ToneSurvivesFfmpegAndOurDecoder)
{
    const struct {
        int rate;
        int channels;
        double frequency;
    } cases[] = {{44100, 2, 1000}, {16000, 1, 440}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        AudioEncoderPtr encoder(CreateAudioEncode(true, c.rate, 16, c.channels));
        EXPECT_EQ("aac", encoder->GetEncodeType());
        const std::string stream = EncodeTone(*encoder, c.frequency, c.rate, c.channels, 2);
        // At 44100 Hz the bound below is 88200 / 1024 = 86, less 2, so 84 frames; at 16000 Hz it
        // is 31 less 2, so 29.
        const auto frames = SplitAdts(stream);
        // two seconds less the encoder's delay
        EXPECT_GE(frames.size(), static_cast<size_t>(c.rate * 2 / 1024 - 2));

        TempFolder dir;
        WriteWholeFile(dir / "tone.aac", stream);
        EXPECT_EQ("aac,LC," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n",
                  Ffprobe({"-show_entries", "stream=codec_name,profile,sample_rate,channels", "-of", "csv=p=0",
                           dir / "tone.aac"}));
        // Stops the test on failure, since the checks below need the PCM file.
        ASSERT_TRUE(Ffmpeg({"-i", dir / "tone.aac", "-f", "s16le", "-acodec", "pcm_s16le", dir / "tone.pcm"}));
        const std::string pcm = ReadWholeFile(dir / "tone.pcm");
        // The comparison is exact, so a new case needs a frequency that DominantFrequency can
        // return to the digit.
        EXPECT_EQ(c.frequency,
                  DominantFrequency(ToSamples(reinterpret_cast<const unsigned char*>(pcm.data()), pcm.size()),
                                    c.channels, c.rate));

        AudioDecoderPtr decoder(CreateUniAudioDecode(IUniAudioDecoder::kAac, c.rate, c.channels));
        std::vector<int16_t> decoded;
        for (const auto& frame : frames) {
            const DecodedAudio audio = DecodePacket(*decoder, frame);
            decoded.insert(decoded.end(), audio.pcm.begin(), audio.pcm.end());
        }
        EXPECT_EQ(c.frequency, DominantFrequency(decoded, c.channels, c.rate));
    }
}

TEST(AacEncodeTest, TakesExactlyOneEncoderFrame)
{
    AudioEncoderPtr encoder(CreateAudioEncode(true, 44100, 16, 2));
    std::vector<unsigned char> pcm(8192);
    unsigned char* out = nullptr;
    unsigned int outLen = 0;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder->EncodeFrame(nullptr, 4096, out, outLen));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder->EncodeFrame(pcm.data(), 0, out, outLen));
    // One byte short, two whole frames and one byte over: even a multiple of the 4096-byte frame
    // is refused.
    for (unsigned int len : {4095u, 8192u, 4097u}) {
        EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder->EncodeFrame(pcm.data(), len, out, outLen)) << len;
    }
    // The same encoder must still work after the refused calls.
    EXPECT_EQ(RV_OK, encoder->EncodeFrame(pcm.data(), 4096, out, outLen));
}

TEST(AacEncodeTest, UnsupportedFormatFailsEveryCall)
{
    for (int channels : {0, 7}) {
        // Creation still gives an object for these channel counts; the error shows only in
        // EncodeFrame.
        AudioEncoderPtr encoder(CreateAudioEncode(true, 44100, 16, channels));
        // A whole frame for seven channels, 14336 bytes.
        std::vector<unsigned char> pcm(1024 * 2 * 7);
        unsigned char* out = nullptr;
        unsigned int outLen = 0;
        EXPECT_EQ(RV_ERROR_FAILURE, encoder->EncodeFrame(pcm.data(), 1024 * 2 * 7, out, outLen));
        // Called again to show that the failure lasts beyond the first call.
        EXPECT_EQ(RV_ERROR_FAILURE, encoder->EncodeFrame(pcm.data(), 1024 * 2 * 7, out, outLen));
    }
}
