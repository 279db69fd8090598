// Readers for the media ffmpeg makes for the codec tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/media_tool.h"

// The FLV file's tags in order: type (8 audio, 9 video, 18 data), time
// stamp in milliseconds and body.
struct FlvTagRecord
{
    int type;
    uint32_t timeMs;
    std::vector<uint8_t> body;
};
std::vector<FlvTagRecord> ReadFlvTags(const std::string& path);

// Bodies of the FLV file's tags of one type, in order.
std::vector<std::vector<uint8_t>> ReadFlvBodies(const std::string& path, int tagType);

// An H.264 stream taken from FLV video tags: the AVC decoder configuration
// record and the access units in FLV form.
struct AvcStream
{
    struct AccessUnit
    {
        bool key;
        std::vector<uint8_t> data;
        uint32_t timeMs;        // decoding time
        int32_t compositionMs;  // how much later it is shown
    };
    std::vector<uint8_t> record;
    std::vector<AccessUnit> units;
};
AvcStream ReadAvcStream(const std::string& flvPath);

// ADTS frames of an AAC stream, each with its header.
std::vector<std::vector<uint8_t>> SplitAdts(const std::string& stream);

