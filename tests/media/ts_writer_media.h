// Real media for the TS writer and playlist tests: ffmpeg makes it, the
// writer packs it, ffprobe reads the result back.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/types.h"
#include "tests/support/temp_folder.h"

class CTsWriter;

constexpr LONGLONG kFrameTicks = 3600;  // 25 fps
constexpr LONGLONG kAacTicks = 1920;    // 1024 samples at 48 kHz

// Two seconds of H.264 access units in start-code form (key frames each
// second) and of ADTS frames.
struct Media
{
    std::vector<std::pair<bool, std::string>> video;  // key flag, unit
    std::vector<std::vector<uint8_t>> audio;
};
Media MakeMedia(const TempFolder& dir);

// Writes the media interleaved by time from caller time stamp `start`;
// beforeKey, when set, runs before each key frame with its index.
void WriteMedia(CTsWriter& writer, Media& media, LONGLONG start,
                const std::function<void(size_t)>& beforeKey = nullptr);

// One transport packet, as far as the tests look at it.
struct TsPacket
{
    int pid;
    bool start;
    int cc;
    bool hasPcr;
    LONGLONG pcrBase;
    std::string payload;
};

struct Pes
{
    int pid;
    int streamId;
    int length;  // PES_packet_length
    LONGLONG pts;
    bool pcr;    // its first packet carries a PCR
    std::string payload;
};

std::vector<TsPacket> ParsePackets(const std::string& ts);
// The PES packets of the video (0x100) and audio (0x101) PIDs.
std::vector<Pes> ParsePes(const std::vector<TsPacket>& packets);
std::vector<Pes> PesOfFile(const std::string& path);

// ffprobe's non-empty csv lines without trailing separators; `prefix`
// keeps only the lines of one section.
std::vector<std::string> Lines(const std::string& text, const std::string& prefix = "");
// Each stream's codec, PID and packet count as ffprobe reads them.
std::set<std::string> ProbeStreams(const std::string& path);
