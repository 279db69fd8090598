/*
 * Formats printf-style log calls into single lines, writes them to a file or stderr and passes
 * them to an optional callback. OH_LOG_Print strips the privacy marks, measures and formats the
 * text, then hands it to WriteOut and last to the callback. The callback and the sink are shared
 * by all threads.
 */
#include "hilog/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::atomic<LogCallback> g_callback{nullptr};

// Turns "%{public}d" into "%d" so the format can go to vsnprintf.
std::string StripPrivacyMarks(const char* fmt)
{
    std::string out;
    for (const char* p = fmt; *p != '\0'; ++p) {
        out += *p;
        // In "%{public}d" the scan stops at '}', and the loop's step moves on to 'd'. Without a
        // closing '}' the text is copied unchanged.
        if (*p != '%' || p[1] != '{') {
            continue;
        }
        const char* close = p + 2;
        while (*close != '\0' && *close != '}') {
            ++close;
        }
        if (*close == '}') {
            p = close;
        }
    }
    return out;
}

char LevelLetter(LogLevel level)
{
    switch (level) {
        case LOG_DEBUG: return 'D';
        case LOG_INFO: return 'I';
        case LOG_WARN: return 'W';
        case LOG_ERROR: return 'E';
        case LOG_FATAL: return 'F';
    }
    return '?';
}

// Lines from several threads must not interleave inside one line.
void WriteOut(LogLevel level, unsigned int domain, const char* tag, const char* msg)
{
    static std::mutex mutex;
    // Chosen once, at the first line logged, so later changes to the variable have no effect. An
    // unset, empty or unopenable path gives stderr.
    static FILE* sink = [] {
        const char* path = std::getenv("STROVIK_LOG_FILE");
        FILE* file = (path != nullptr && *path != '\0') ? std::fopen(path, "ae") : nullptr;
        return file != nullptr ? file : stderr;
    }();
    std::lock_guard<std::mutex> lock(mutex);
    std::fprintf(sink, "%c %05X/%s: %s\n", LevelLetter(level), domain, tag != nullptr ? tag : "", msg);
    std::fflush(sink);
}

}  // namespace

extern "C" int OH_LOG_Print(LogType type, LogLevel level, unsigned int domain, const char* tag, const char* fmt, ...)
{
    if (fmt == nullptr) {
        return -1;
    }
    const std::string format = StripPrivacyMarks(fmt);
    va_list args;
    va_start(args, fmt);
    va_list measure;
    // Formatting uses up an argument list, so the measuring pass needs its own copy.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format.c_str(), measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return -1;
    }
    std::string line(static_cast<size_t>(length), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format.c_str(), args);
    va_end(args);

    WriteOut(level, domain, tag, line.c_str());
    // Runs after WriteOut has released its mutex, so a callback may log too.
    if (LogCallback callback = g_callback.load()) {
        callback(type, level, domain, tag, line.c_str());
    }
    return length;
}

extern "C" void OH_LOG_SetCallback(LogCallback callback)
{
    g_callback.store(callback);
}
