// Helpers of the audio tests: decoding packets and analysing the PCM.
#pragma once

#include "media/codec/uni_audio_decoder.h"
#include "tests/support/pcm_analysis.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AudioDecoderDeleter
{
    void operator()(IUniAudioDecoder* p) const { DestroyUniAudioDecode(p); }
};
using AudioDecoderPtr = std::unique_ptr<IUniAudioDecoder, AudioDecoderDeleter>;

// What one Decode call gave; pcm is empty unless it returned 0.
struct DecodedAudio
{
    int rv;
    std::vector<int16_t> pcm;
    unsigned short level;
};
DecodedAudio DecodePacket(IUniAudioDecoder& decoder, std::vector<uint8_t> packet);
