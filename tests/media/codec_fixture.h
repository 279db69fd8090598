// Media made by ffmpeg for the codec tests and benchmarks, in a private
// temporary folder that goes away with the fixture, and small readers for
// what ffmpeg writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CodecFixture
{
public:
    CodecFixture();
    ~CodecFixture();
    CodecFixture(const CodecFixture&) = delete;
    CodecFixture& operator=(const CodecFixture&) = delete;

    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // Runs "ffmpeg -nostdin -v error -y" with the arguments; true when it
    // exits with 0 (false when the folder could not be made).
    bool Ffmpeg(const std::vector<std::string>& args) const;

private:
    std::string m_dir;
};

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::vector<std::string> ReadFileLines(const std::string& path);

// FLV tags: 8 audio, 9 video; body without the tag header.
struct FlvTag
{
    int type;
    std::vector<uint8_t> body;
};
std::vector<FlvTag> ReadFlvTags(const std::vector<uint8_t>& file);

// An H.264 stream taken from FLV video tags: the AVC decoder configuration
// record and the access units in FLV form.
struct AvcStream
{
    struct AccessUnit
    {
        bool key;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> record;
    std::vector<AccessUnit> units;
};
AvcStream ReadAvcStream(const std::vector<FlvTag>& tags);

// ADTS frames of an AAC stream, each with its header.
std::vector<std::vector<uint8_t>> SplitAdts(const std::vector<uint8_t>& stream);

// The MD5 column of ffmpeg's framemd5 output, one per frame.
std::vector<std::string> ReadFrameMd5(const std::string& path);
std::string Md5Hex(const uint8_t* data, size_t len);
