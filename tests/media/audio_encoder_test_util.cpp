/*
 * Computes one sine sample per frame, repeats it across the channels and copies the samples out as
 * bytes in host order.
 */
#include "tests/media/audio_encoder_test_util.h"

#include <cmath>
#include <cstring>

std::vector<unsigned char> MakeTone(double frequency, int rate, int channels, int frames)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        // The peak of 16000 fits int16_t, so the cast cannot overflow.
        const auto v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * frequency * i / rate));
        for (int ch = 0; ch < channels; ++ch) {
            samples[static_cast<size_t>(i) * channels + ch] = v;
        }
    }
    std::vector<unsigned char> bytes(samples.size() * 2);
    memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}
