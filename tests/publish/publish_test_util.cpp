/*
 * Builds what the publisher tests feed in: relayed voice messages laid out byte by byte, tone
 * samples, and Speex packets made by encoding that tone. The functions keep no state between
 * calls, so a caller continues a tone by passing the next first sample.
 */
#include "tests/publish/publish_test_util.h"

#include <cmath>

#include "media/codec/audio_encoder.h"
#include "rtmp/rtp/rtp_packet.h"

std::string VoiceMessage(bool aac, unsigned int channel, unsigned short sequence, unsigned int ssrc,
                         const std::string& frame, unsigned short level)
{
    unsigned char header[16] = {};
    // The packet writes into header, so the stack buffer holds the finished bytes when it is
    // appended below.
    CRTPPacket rtp(header, 12, CRTPPacket::RTP_FLAG_DONT_FREE);
    rtp.set_version(aac ? 2 : 3);
    rtp.set_payload_type(aac ? 105 : 97);
    rtp.set_sequence_number(sequence);
    rtp.set_sync_source(ssrc);
    // The channel sits in the top four bits, the level below: channel 2 with level 5 gives
    // 0x20000005.
    rtp.set_first_audio_packet_len((channel << 28) | level);
    std::string body = aac ? std::string("\xaf\x01", 2) : std::string("\xb6", 1);
    body.append(reinterpret_cast<const char*>(header), sizeof(header));
    if (!aac) {
        body.append("\x10\0\0\0", 4);
    }
    return body + frame;
}

std::string TonePcm(short amplitude, size_t samples, size_t first)
{
    std::string pcm(samples * 2, '\0');
    for (size_t i = 0; i < samples; ++i) {
        const auto value = static_cast<short>(amplitude * std::sin(2 * M_PI * 440 * double(first + i) / 16000));
        pcm[2 * i] = static_cast<char>(value & 0xFF);
        pcm[2 * i + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    return pcm;
}

std::string SpeexFrame(short amplitude, int frames)
{
    AudioEncoder* encoder = CreateAudioEncode(false, 16000, 16, 1);
    std::string pcm = TonePcm(amplitude, static_cast<size_t>(320 * frames));
    unsigned char* out = nullptr;
    unsigned int outLen = 0;
    std::string frame;
    if (encoder->EncodeFrame(reinterpret_cast<unsigned char*>(&pcm[0]), static_cast<unsigned int>(pcm.size()), out,
                             outLen) == 0) {
        // Copied before the encoder is destroyed; a failed encode returns an empty string.
        frame.assign(reinterpret_cast<const char*>(out), outLen);
    }
    DestroyAudioEncode(encoder);
    return frame;
}
