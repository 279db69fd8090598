// Helpers of the audio encoder tests: tones and encoder ownership.
#pragma once

#include "media/codec/audio_encoder.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AudioEncoderDeleter
{
    void operator()(AudioEncoder* p) const { DestroyAudioEncode(p); }
};
using AudioEncoderPtr = std::unique_ptr<AudioEncoder, AudioEncoderDeleter>;

// Interleaved 16-bit PCM of a sine tone at half scale, the same in every channel.
std::vector<unsigned char> MakeTone(double frequency, int rate, int channels, int frames);
