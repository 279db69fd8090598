// One text log file written through a buffer of whole lines. Each flush
// writes the buffered lines at the write offset followed by an end marker
// line, which the next flush overwrites, so the file always ends with one
// marker. A file that reaches its maximum size gets a "FILE END" marker and
// takes no more lines. Written by one thread at a time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CLogFile
{
public:
    // A failed open leaves a file on which every call does nothing.
    CLogFile(const char* path, unsigned long maxSize);
    ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // Buffers one line "[date time.ms][t=thread][a]" + (b when `flag` is 1,
    // else c), and flushes once "lines per flush" lines are buffered.
    void Write(const char* a, const char* b, const char* c, unsigned char flag);
    // Writes what is buffered, with the end marker, without moving the offset.
    void FlushBuffer();
    // New size limit and lines per flush; empties the buffer and starts it
    // with the process-id line.
    bool RefreshSettings(unsigned long maxSize, int linesPerFlush, unsigned char flag);
    bool IsSameFile(const char* path) const { return path != nullptr && m_path == path; }
    bool IsRefreshed() const { return m_refreshed; }

private:
    // Appends formatted text, cut to the room left; false when nothing fit.
    bool Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the end marker as far as it fits; returns the bytes added.
    size_t AppendEndMarker();
    void Flush();

    bool m_full = false;
    bool m_refreshed = false;
    FILE* m_file = nullptr;
    std::string m_path;
    long long m_writeOffset = 0;
    unsigned long long m_maxSize;
    int m_linesPerFlush = 1;
    size_t m_capacity;
    size_t m_length = 0;
    int m_lines = 0;
    std::vector<char> m_buffer;  // m_capacity bytes and a terminator
};
