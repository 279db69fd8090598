// The stand-ins' WAV files: what the renderer writes, other programs read as
// written, and the capturer's reader takes the samples of such files only.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ohos/src/wav_file.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// Reads a little-endian number from its highest byte down, so each shift makes room for the next
// lower one: the bytes 22 56 (hex) give 0x56, then 0x5622, which is 22050. The value holds at most
// four bytes. at() throws past the end, so a short file fails the test instead of being read out
// of bounds.
uint32_t Le(const std::string& file, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(file.at(at + i));
    return value;
}

// Lowest byte first, each cast keeping eight bits: 16000 is 0x3E80 and becomes 80 3E 00 00.
std::string Le32(uint32_t value)
{
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}

// A RIFF WAVE file of the chunks, each written as "<id><size><body>".
std::string Riff(const std::vector<std::pair<std::string, std::string>>& chunks)
{
    std::string body = "WAVE";
    for (const auto& chunk : chunks) {
        body += chunk.first + Le32(static_cast<uint32_t>(chunk.second.size())) + chunk.second;
        // RIFF chunks start at even offsets. The size written for "abc" stays 3, while the padding
        // byte still counts in the size of the whole file's body.
        if (chunk.second.size() % 2 != 0)
            body += '\0';
    }
    // The RIFF size leaves out its own eight bytes. With a format chunk and six bytes of data it
    // is 4 + 24 + 14 = 42, in a file of 50 bytes.
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// The 16 bytes of a "fmt " chunk: PCM of the channels, rate and bits.
std::string Format(int channels, int rate, int bits)
{
    const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
    // The braces build the string from single characters, so its zero bytes do not end it.
    // Channels, block and bits each get one byte and a zero high byte, so they must stay below
    // 256.
    std::string fmt = std::string{1, 0, static_cast<char>(channels), 0} + Le32(static_cast<uint32_t>(rate)) +
                      Le32(static_cast<uint32_t>(rate) * block);
    return fmt + std::string{static_cast<char>(block), 0, static_cast<char>(bits), 0};
}

TEST(WavWriterTest, WritesTheHeaderOfWhatItHoldsWhenItCloses)
{
    TempFolder folder;
    const std::string path = folder / "out.wav";
    std::vector<uint8_t> samples;
    // The bytes wrap at 256, and as 7 is odd, any 256 in a row all differ: a block lost, repeated
    // or moved shows in the comparison.
    for (int i = 0; i < 3000; ++i)
        samples.push_back(static_cast<uint8_t>(i * 7));
    {
        OhosHost::WavWriter writer(path, 22050, 2);
        // Blocks of any length, as a renderer's pulls come.
        writer.Append(samples.data(), 1000);
        // A single byte splits a 16-bit sample between two calls, and the next block starts at an
        // odd offset.
        writer.Append(samples.data() + 1000, 1);
        writer.Append(samples.data() + 1001, 1999);
        // What was played so far is there to read before the stream ends.
        EXPECT_EQ(ReadWholeFile(path).size(), 44u + samples.size());
    }

    const std::string file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), 44u + samples.size());
    EXPECT_EQ(file.substr(0, 4) + file.substr(8, 8) + file.substr(36, 4), "RIFFWAVEfmt data");
    struct Field
    {
        const char* name;
        size_t at;
        int bytes;
        uint32_t value;
    };
    // For 16-bit stereo a frame is 2 * 2 = 4 bytes, hence the block align and the byte rate of
    // 88200. The RIFF size is 3044 - 8 = 3036.
    const Field fields[] = {
        {"RIFF size", 4, 4, static_cast<uint32_t>(file.size() - 8)},
        {"fmt size", 16, 4, 16},
        {"format (PCM)", 20, 2, 1},
        {"channels", 22, 2, 2},
        {"sample rate", 24, 4, 22050},
        {"byte rate", 28, 4, 22050 * 4},
        {"block align", 32, 2, 4},
        {"bits per sample", 34, 2, 16},
        {"data size", 40, 4, static_cast<uint32_t>(samples.size())},
    };
    for (const Field& field : fields)
        EXPECT_EQ(Le(file, field.at, field.bytes), field.value) << field.name;
    EXPECT_EQ(file.substr(44), std::string(samples.begin(), samples.end()));
    // 3000 bytes of 16-bit stereo: 750 frames.
    EXPECT_EQ(Ffprobe({"-show_entries", "stream=codec_name,sample_rate,channels,duration_ts", "-of", "csv=p=0", path}),
              "pcm_s16le,22050,2,750\n");
}

TEST(WavReaderTest, TakesTheSamplesOf16BitPcmFilesOnly)
{
    // No byte is zero, as the string would end there when built from the literal.
    const std::string samples = "\x01\x02\x03\x04\x05\x06";
    struct Case
    {
        const char* name;
        std::string file;
        bool taken;
    };
    // The cut file keeps 49 of its 50 bytes: its data chunk announces six bytes and five are left.
    const Case cases[] = {
        {"16-bit PCM", Riff({{"fmt ", Format(1, 16000, 16)}, {"data", samples}}), true},
        {"a chunk of odd length before the data, padded",
         Riff({{"fmt ", Format(1, 16000, 16)}, {"LIST", "abc"}, {"data", samples}}), true},
        {"8-bit PCM", Riff({{"fmt ", Format(1, 16000, 8)}, {"data", samples}}), false},
        {"data before its format", Riff({{"data", samples}, {"fmt ", Format(1, 16000, 16)}}), false},
        {"a data size past the file's end",
         Riff({{"fmt ", Format(1, 16000, 16)}, {"data", samples}}).substr(0, 44 + samples.size() - 1), false},
        {"no data chunk", Riff({{"fmt ", Format(1, 16000, 16)}}), false},
        {"not RIFF", "RIFX" + Riff({{"fmt ", Format(1, 16000, 16)}, {"data", samples}}).substr(4), false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder / "in.wav";
        WriteWholeFile(path, c.file);
        std::vector<uint8_t> read;
        EXPECT_EQ(OhosHost::ReadWavSamples(path, read), c.taken) << c.name;
        if (c.taken) {
            EXPECT_EQ(std::string(read.begin(), read.end()), samples) << c.name;
        }
    }
}

}  // namespace
