/*
 * Decodes one packet and copies its samples out of the decoder's buffer.
 */
#include "tests/media/audio_test_util.h"

#include "base/types.h"

DecodedAudio DecodePacket(IUniAudioDecoder& decoder, std::vector<uint8_t> packet)
{
    unsigned char* out = nullptr;
    unsigned int outLen = 0;
    unsigned short level = 0xFFFF;
    // Braces evaluate left to right, so level is read after Decode has set it.
    DecodedAudio result{decoder.Decode(packet.data(), static_cast<int>(packet.size()), out, outLen, level), {}, level};
    if (result.rv == RV_OK) {
        result.pcm = ToSamples(out, outLen);
    }
    return result;
}

