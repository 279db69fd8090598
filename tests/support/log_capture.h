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
    // How many lines contain the text.
    size_t Count(const std::string& text) const;
    void Clear();

    void Add(const char* line);

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
