/*
 * Collects formatted lines in memory and writes them to disk in batches. Write appends a line and
 * counts it; when the count reaches the lines per flush, Flush adds the end marker, writes
 * everything at m_writeOffset and moves that offset past the lines but not the marker. The
 * destructor writes what is left through FlushBuffer. Nothing here locks, so calls on one object
 * must not overlap.
 */
#include "base/log_file.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>

#include "base/no_follow_file.h"

namespace {

constexpr size_t kLineSize = 4096;
constexpr size_t kCapacitySpare = 70;
const char kEndMarker[] = "**************  This is the end of current log message  **************\n";
const char kFullMarker[] = "-----------------------------  FILE END  -----------------------------\n";

size_t CapacityFor(int linesPerFlush)
{
    // One line per flush gives 4096 + 70 = 4166 bytes, ten give 41030.
    return static_cast<size_t>(linesPerFlush) * kLineSize + kCapacitySpare;
}

}  // namespace

// Members are initialised in the order of their declaration, so m_capacity must stay declared
// before m_buffer, whose size it sets.
CLogFile::CLogFile(const char* path, unsigned long maxSize)
    : m_maxSize(maxSize), m_capacity(CapacityFor(1)), m_buffer(m_capacity + 1, '\0')
{
    if (path != nullptr) {
        m_path = path;
        m_file = FopenNoFollow(path, "w+");
    }
}

CLogFile::~CLogFile()
{
    FlushBuffer();
    if (m_file != nullptr) {
        fclose(m_file);
    }
}

bool CLogFile::Append(const char* format, ...)
{
    const size_t room = m_capacity - m_length;
    va_list args;
    va_start(args, format);
    // The buffer has one byte beyond m_capacity for the terminator, hence room + 1.
    const int n = vsnprintf(m_buffer.data() + m_length, room + 1, format, args);
    va_end(args);
    if (n <= 0) {
        return false;
    }
    // vsnprintf returns the length the full text would have had, so a cut text counts only for the
    // room it filled: 500 wanted with 200 left adds 200.
    m_length += std::min(static_cast<size_t>(n), room);
    return true;
}

size_t CLogFile::AppendEndMarker()
{
    const size_t before = m_length;
    if (m_length < m_capacity) {
        Append("%s", kEndMarker);
    }
    return m_length - before;
}

void CLogFile::Write(const char* a, const char* b, const char* c, unsigned char flag)
{
    if (m_file == nullptr || m_full || m_length >= m_capacity) {
        return;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    // Milliseconds below come from whole division: 123456789 ns gives 123. Null strings are
    // printed as empty, since %s needs a valid pointer.
    const char* text = flag == 1 ? b : c;
    if (Append("[%04d-%02d-%02d %02d:%02d:%02d.%03d][t=%lu][%s]%s\n", local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_nsec / 1000000),
               static_cast<unsigned long>(pthread_self()), a != nullptr ? a : "", text != nullptr ? text : "")) {
        ++m_lines;
    }
    if (m_lines >= m_linesPerFlush) {
        Flush();
    }
}

// The next flush starts where the end marker (whole or cut) began, so the
// marker is overwritten and the lines before it never are.
void CLogFile::Flush()
{
    const size_t marker = AppendEndMarker();
    fseeko(m_file, m_writeOffset, SEEK_SET);
    const size_t written = fwrite(m_buffer.data(), 1, m_length, m_file);
    fflush(m_file);
    // With 300 bytes of lines and 71 of marker, 371 are written and the offset moves by 300. If a
    // short write stopped before the marker's length, the offset stays.
    m_writeOffset += static_cast<long long>(written >= marker ? written - marker : 0);
    m_length = 0;
    m_lines = 0;

    if (static_cast<unsigned long long>(m_writeOffset) >= m_maxSize) {
        m_full = true;
        // Seeks back over the end marker, so the full marker takes its place.
        fseeko(m_file, m_writeOffset, SEEK_SET);
        fputs(kFullMarker, m_file);
        fflush(m_file);
    }
}

// The offset stays where it is, so a later flush would write over these lines; the destructor uses
// this as its last write.
void CLogFile::FlushBuffer()
{
    if (m_file == nullptr || m_length == 0) {
        return;
    }
    AppendEndMarker();
    fseeko(m_file, m_writeOffset, SEEK_SET);
    fwrite(m_buffer.data(), 1, m_length, m_file);
    fflush(m_file);
    m_length = 0;
    m_lines = 0;
}

bool CLogFile::RefreshSettings(unsigned long maxSize, int linesPerFlush, unsigned char)
{
    m_refreshed = true;
    m_maxSize = maxSize;
    m_linesPerFlush = std::max(linesPerFlush, 1);
    m_capacity = CapacityFor(m_linesPerFlush);
    // Sized from the new capacity, so m_capacity must be set first. Lines still waiting in the
    // buffer are discarded.
    m_buffer.assign(m_capacity + 1, '\0');
    m_length = 0;
    m_lines = 0;
    if (Append("Current Program PID = %d\n", static_cast<int>(getpid()))) {
        // The process-id line counts towards the next flush: with three lines per flush, two more
        // trigger it.
        ++m_lines;
    }
    return true;
}
