// Runs the media programs the tests compare against (ffmpeg, ffprobe) and
// keeps their files in a private temporary folder.
#pragma once

#include <string>
#include <vector>

// Runs args[0] from PATH without a shell; its standard output goes to *out
// when given. The exit status, or -1 when it did not run or exit normally.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr);

// "ffmpeg -nostdin -v error -y" with the arguments; true on exit status 0.
bool Ffmpeg(const std::vector<std::string>& args);
// "ffprobe -v error" with the arguments; its standard output.
std::string Ffprobe(const std::vector<std::string>& args);

std::string LoadFile(const std::string& path);
void SaveFile(const std::string& path, const std::string& bytes, bool append = false);

// A temporary folder removed with everything in it.
class CMediaDir
{
public:
    CMediaDir();
    ~CMediaDir();
    CMediaDir(const CMediaDir&) = delete;
    CMediaDir& operator=(const CMediaDir&) = delete;

    // The folder, ending in '/'.
    const std::string& Folder() const { return m_dir; }
    std::string Path(const std::string& name) const { return m_dir + name; }

private:
    std::string m_dir;
};
