/*
 * Turns raw decoder bytes into samples and finds a tone by trying each candidate frequency on the
 * same stretch of channel 0 and keeping the strongest.
 */
#include "tests/support/pcm_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

std::vector<int16_t> ToSamples(const unsigned char* bytes, size_t len)
{
    // An odd last byte is dropped: 5 bytes give 2 samples.
    std::vector<int16_t> samples(len / 2);
    if (!samples.empty()) {
        memcpy(samples.data(), bytes, samples.size() * 2);
    }
    return samples;
}

double DominantFrequency(const std::vector<int16_t>& interleaved, int channels, int rate)
{
    const size_t frames = interleaved.size() / channels;
    const size_t count = std::min<size_t>(frames, 8192);
    // Centres the stretch: of 10000 frames, 8192 are used from frame 904 on.
    const size_t first = (frames - count) / 2;
    double best = 0;
    // Below any real power, so silence gives 100, the first candidate, and not 0.
    double bestPower = -1;
    for (double f = 100; f <= 4000; f += 10) {
        // Goertzel filter at f
        const double coeff = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0;
        double s2 = 0;
        for (size_t i = 0; i < count; ++i) {
            const double s0 = interleaved[(first + i) * channels] + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}
