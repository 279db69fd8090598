// Looking at decoded audio in tests: 16-bit samples from bytes, and the
// frequency a tone was played at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Interleaved 16-bit samples read from decoder output.
std::vector<int16_t> ToSamples(const unsigned char* bytes, size_t len);

// The strongest frequency (10 Hz steps, 100 to 4000 Hz) in channel 0 of
// interleaved PCM, measured over at most 8192 frames from the middle.
double DominantFrequency(const std::vector<int16_t>& interleaved, int channels, int rate);
