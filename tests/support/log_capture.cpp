/*
 * Routes each line the platform log hands to its callback into the one capture registered in
 * g_active. The constructor sets that pointer before it installs the callback, and the destructor
 * removes the callback before it clears the pointer. Delivery takes g_guard first and the
 * capture's own m_mutex second; the readers take only m_mutex, so a test may read while other
 * threads log.
 */
#include "tests/support/log_capture.h"

#include <hilog/log.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Held while a line is delivered, so a capture never dies under a writer.
std::mutex g_guard;
LogCapture* g_active = nullptr;

void Forward(const LogType, const LogLevel level, const unsigned int, const char*, const char* msg)
{
    std::lock_guard<std::mutex> lock(g_guard);
    if (g_active != nullptr) {
        // The 14 characters compared are the whole prefix up to and with its comma, so only level
        // 0 itself matches, whatever follows it.
        g_active->Add(msg, level >= LOG_ERROR || std::strncmp(msg, "RAVLO level=0,", 14) == 0);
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

void LogCapture::Add(const char* line, bool error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(line);
    if (error) {
        m_errors.emplace_back(line);
    }
}

std::vector<std::string> LogCapture::Errors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errors;
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> LogCapture::Matching(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> matching;
    std::copy_if(m_lines.begin(), m_lines.end(), std::back_inserter(matching),
                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
    return matching;
}

void LogCapture::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
    m_errors.clear();
}
