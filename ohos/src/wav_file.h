// 16-bit PCM WAV files for the audio stand-ins: a writer whose samples can
// be read as they come and which fixes the sizes in its header when it
// closes, and a reader of the sample bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace OhosHost {

class WavWriter
{
public:
    WavWriter(const std::string& path, int rate, int channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void Append(const uint8_t* bytes, size_t length);

private:
    void WriteHeader();

    FILE* m_file = nullptr;
    int m_rate;
    int m_channels;
    uint32_t m_dataBytes = 0;
};

// The bytes of the "data" chunk of a 16-bit PCM file; false when the file
// is not one.
bool ReadWavSamples(const std::string& path, std::vector<uint8_t>& samples);

}  // namespace OhosHost
