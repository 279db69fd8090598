// The media the benchmarks work on, made by ffmpeg once per program run:
// two minutes of 1280x720 H.264 (with B-frames) and 44.1 kHz AAC in FLV, the
// same streams copied into MPEG-TS, and in-process libavformat read loops as
// the reference readers.
#pragma once

#include <cstdint>
#include <string>

struct BenchMedia
{
    std::string flv;
    std::string ts;
};

// Empty paths when ffmpeg failed.
const BenchMedia& GetBenchMedia();

// Opens the file with libavformat and reads every packet; the packet count,
// -1 when the file cannot be opened.
int64_t LavfReadAll(const std::string& path);
