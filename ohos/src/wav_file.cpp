/*
 * Writes and reads 16-bit PCM WAV files. The writer puts down a header with zero sizes, appends
 * samples behind it, and rewrites the header with the final count when it is destroyed. The reader
 * loads a whole file and walks its chunks until it reaches the samples. Both sides go through the
 * same pair of little-endian helpers, so the host's byte order does not matter.
 */
#include "wav_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace OhosHost {

namespace {

constexpr size_t kHeaderBytes = 44;
// Larger files are not test material.
constexpr size_t kMaxFileBytes = 64u << 20;

// Lowest byte first, dropping bits above the given width: 0x1234 in 2 bytes is stored as 34 12.
void PutLe(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Starts at the last, most significant byte and shifts down to the first: 44 AC 00 00 gives
// 0xAC44, which is 44100.
uint32_t GetLe(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

}  // namespace

// If the file cannot be opened, m_file stays null and every later call does nothing. The header
// written here reserves the first 44 bytes, so samples start behind it.
WavWriter::WavWriter(const std::string& path, int rate, int channels)
    : m_file(std::fopen(path.c_str(), "wb")), m_rate(rate), m_channels(channels)
{
    WriteHeader();
}

WavWriter::~WavWriter()
{
    if (m_file == nullptr) {
        return;
    }
    WriteHeader();
    std::fclose(m_file);
}

void WavWriter::Append(const uint8_t* bytes, size_t length)
{
    if (m_file == nullptr) {
        return;
    }
    std::fseek(m_file, 0, SEEK_END);
    // Counts what fwrite accepted rather than what was asked, so after a short write the header
    // still matches the file.
    m_dataBytes += static_cast<uint32_t>(std::fwrite(bytes, 1, length, m_file));
    // A host reads what has been played so far while the stream goes on.
    std::fflush(m_file);
}

void WavWriter::WriteHeader()
{
    if (m_file == nullptr) {
        return;
    }
    uint8_t header[kHeaderBytes] = {};
    // Bytes in one frame of 16-bit samples. Stereo gives 4, and at 48000 Hz the byte rate below is
    // 192000.
    const uint32_t blockAlign = static_cast<uint32_t>(m_channels) * 2;
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36 header bytes plus the samples.
    PutLe(header + 4, 36 + m_dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);  // PCM
    PutLe(header + 22, static_cast<uint32_t>(m_channels), 2);
    PutLe(header + 24, static_cast<uint32_t>(m_rate), 4);
    PutLe(header + 28, static_cast<uint32_t>(m_rate) * blockAlign, 4);
    PutLe(header + 32, blockAlign, 2);
    PutLe(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, m_dataBytes, 4);
    std::fseek(m_file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof(header), m_file);
}

// A missing file reads as empty and fails the length test. The samples argument is changed only on
// success.
bool ReadWavSamples(const std::string& path, std::vector<uint8_t>& samples)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file;
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (file.size() < 12 || file.size() > kMaxFileBytes || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    bool pcm16 = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = GetLe(file.data() + at + 4, 4);
        const size_t body = at + 8;
        // Subtracting from the file size avoids an overflow that adding a large chunk size to body
        // could cause. The loop condition keeps body within the file.
        if (size > file.size() - body) {
            return false;
        }
        if (std::memcmp(file.data() + at, "fmt ", 4) == 0 && size >= 16) {
            pcm16 = GetLe(file.data() + body, 2) == 1 && GetLe(file.data() + body + 14, 2) == 16;
        } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
            // The format chunk has to come before the data, or the samples' layout is unknown.
            if (!pcm16) {
                return false;
            }
            samples.assign(file.begin() + static_cast<long>(body), file.begin() + static_cast<long>(body + size));
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes at offset 36 has its body at 44, and
        // the next chunk starts at 50.
        at = body + size + (size & 1);
    }
    return false;
}

}  // namespace OhosHost
