// A fresh folder under /tmp for one test, removed with everything in it
// when the test ends; and small whole-file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TempFolder
{
public:
    TempFolder()
    {
        // A writable array, because mkdtemp fills in the X's in place; the result points into it,
        // so it is copied to the member.
        char pattern[] = "/tmp/strovik-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        m_path = made != nullptr ? made : "";
    }
    ~TempFolder()
    {
        // With an error code, remove_all reports a failed removal here instead of throwing out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the folder while the other object still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path)
{
    // A file that can't be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

inline void AppendToFile(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << data;
}

inline void SetModifiedSecondsAgo(const std::string& path, time_t seconds)
{
    const timeval when = {time(nullptr) - seconds, 0};
    const timeval times[2] = {when, when};
    // Sets access and modification time alike; a failure ends only this helper, and the calling
    // test runs on.
    ASSERT_EQ(0, utimes(path.c_str(), times));
}
