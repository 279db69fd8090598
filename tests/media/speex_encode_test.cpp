/*
 * Encodes 16 kHz mono audio with Speex and checks the packets by decoding them again. The first
 * test sends a tone through encoder and decoder and looks for its frequency in the result, and the
 * second fixes which input lengths are accepted.
 */
#include "media/codec/speex_encode.h"

#include "base/types.h"
#include "tests/media/audio_encoder_test_util.h"
#include "tests/media/audio_test_util.h"

#include <gtest/gtest.h>

TEST(SpeexEncodeTest, ToneSurvivesOurDecoder)
{
    constexpr int kRate = 16000;
    // 1920 bytes are 960 samples of 16 bits, so one frame is 320 samples or 640 bytes.
    constexpr unsigned int kPacketBytes = 1920; // three frames, as the publisher sends them
    AudioEncoderPtr encoder(CreateAudioEncode(false, kRate, 16, 1));
    EXPECT_EQ("speex", encoder->GetEncodeType());
    AudioDecoderPtr decoder(CreateUniAudioDecode(IUniAudioDecoder::kSpeex, kRate, 1));
    std::vector<unsigned char> pcm = MakeTone(700, kRate, 1, kRate * 2);
    std::vector<int16_t> decoded;
    // A rest shorter than a full packet is left out, as the encoder takes whole frames only.
    for (size_t offset = 0; offset + kPacketBytes <= pcm.size(); offset += kPacketBytes) {
        unsigned char* out = nullptr;
        unsigned int outLen = 0;
        ASSERT_EQ(RV_OK, encoder->EncodeFrame(pcm.data() + offset, kPacketBytes, out, outLen));
        ASSERT_GT(outLen, 0u);
        const DecodedAudio audio = DecodePacket(*decoder, std::vector<uint8_t>(out, out + outLen));
        ASSERT_EQ(RV_OK, audio.rv);
        // all three frames in one packet (the resampler keeps a few samples back)
        EXPECT_NEAR(960, static_cast<int>(audio.pcm.size()), 16);
        decoded.insert(decoded.end(), audio.pcm.begin(), audio.pcm.end());
    }
    // Speex is lossy, so the strongest frequency is compared and not the samples.
    EXPECT_EQ(700, DominantFrequency(decoded, 1, kRate));
}

TEST(SpeexEncodeTest, TakesWholeFramesOnly)
{
    AudioEncoderPtr encoder(CreateAudioEncode(false, 16000, 16, 1));
    std::vector<unsigned char> pcm(1920);
    unsigned char* out = nullptr;
    unsigned int outLen = 0;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder->EncodeFrame(nullptr, 640, out, outLen));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder->EncodeFrame(pcm.data(), 0, out, outLen));
    // 1000 lies between one frame of 640 bytes and two of 1280.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, encoder->EncodeFrame(pcm.data(), 1000, out, outLen));
    EXPECT_EQ(RV_OK, encoder->EncodeFrame(pcm.data(), 640, out, outLen));
    EXPECT_GT(outLen, 0u);
}
