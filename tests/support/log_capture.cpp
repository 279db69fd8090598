#include "tests/support/log_capture.h"

#include <hilog/log.h>

#include <algorithm>

namespace {

// Held while a line is delivered, so a capture never dies under a writer.
std::mutex g_guard;
LogCapture* g_active = nullptr;

void Forward(const LogType, const LogLevel, const unsigned int, const char*, const char* msg)
{
    std::lock_guard<std::mutex> lock(g_guard);
    if (g_active != nullptr) {
        g_active->Add(msg);
    }
}

}  // namespace

LogCapture::LogCapture()
{
    {
        std::lock_guard<std::mutex> lock(g_guard);
        g_active = this;
    }
    OH_LOG_SetCallback(&Forward);
}

LogCapture::~LogCapture()
{
    OH_LOG_SetCallback(nullptr);
    std::lock_guard<std::mutex> lock(g_guard);
    g_active = nullptr;
}

void LogCapture::Add(const char* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(line);
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

size_t LogCapture::Count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}
