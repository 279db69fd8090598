#include "tests/support/media_tool.h"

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
