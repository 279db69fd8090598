// Collects every log line written while it is alive (any thread). One
// capture at a time.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const;
    // The lines that contain the text, and how many there are: other threads
    // may log meanwhile, so tests look for their own lines.
    std::vector<std::string> Matching(const std::string& text) const;
    size_t Count(const std::string& text) const { return Matching(text).size(); }
    // The lines written at error level: the platform log's error and fatal
    // lines, and the library's own lines of level 0.
    std::vector<std::string> Errors() const;
    void Clear();

    void Add(const char* line, bool error = false);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_errors;
};
