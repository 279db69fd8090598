// Helpers of the audio tests: decoding packets and analysing the PCM.
#pragma once

#include "media/codec/uni_audio_decoder.h"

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

// Interleaved 16-bit samples read from decoder output.
std::vector<int16_t> ToSamples(const unsigned char* bytes, size_t len);

// The strongest frequency (10 Hz steps, 100 to 4000 Hz) in channel 0 of
// interleaved PCM, measured over at most 8192 frames from the middle.
double DominantFrequency(const std::vector<int16_t>& interleaved, int channels, int rate);
