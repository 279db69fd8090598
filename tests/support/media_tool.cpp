/*
 * Puts fixed options in front of the caller's arguments and hands the whole vector to RunProgram,
 * then gives back success, printed text or parsed checksums.
 */
#include "tests/support/media_tool.h"

#include <fstream>

#include "base/util_api.h"

bool Ffmpeg(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(all);
}

std::string FfmpegErrors(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    std::string printed;
    // The added line makes a program that failed without a word still give a non-empty result.
    if (!RunProgram(all, &printed, true)) {
        printed += "exit status != 0\n";
    }
    return printed;
}

std::string Ffprobe(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"ffprobe", "-v", "error"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    RunProgram(all, &out);
    return out;
}

std::vector<std::string> ReadFrameMd5(const std::string& path)
{
    std::vector<std::string> sums;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            // The sum is the last column: in "0, 5, abc" the last comma or blank stands before
            // "abc". Without a separator npos + 1 is 0, and the whole line is kept.
            sums.push_back(line.substr(line.find_last_of(", ") + 1));
        }
    }
    return sums;
}

std::string Md5Hex(const uint8_t* data, size_t len)
{
    std::string hex;
    CUtilAPI::HexMD5(data, static_cast<unsigned int>(len), hex);
    return hex;
}
