// Runs the media programs the tests compare against (ffmpeg, ffprobe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

// "ffmpeg -nostdin -v error -y" with the arguments; true on exit status 0.
bool Ffmpeg(const std::vector<std::string>& args);
// "ffmpeg -nostdin -v error" with the arguments; what it printed, with a
// last line "exit status != 0" when it failed: empty means a clean run.
std::string FfmpegErrors(const std::vector<std::string>& args);
// "ffprobe -v error" with the arguments; its standard output.
std::string Ffprobe(const std::vector<std::string>& args);

// The MD5 column of ffmpeg's framemd5 output, one per frame.
std::vector<std::string> ReadFrameMd5(const std::string& path);
std::string Md5Hex(const uint8_t* data, size_t len);
