// The registry of open log files, and the functions through which the rest
// of the library reaches it. One registry per process; it flushes and closes
// every file still open at normal process exit.
#pragma once

#include <list>
#include <memory>

#include "base/log_file.h"
#include "base/mutex_wrapper.h"

class CLogFileMgr
{
public:
    CLogFileMgr() = default;
    ~CLogFileMgr();
    CLogFileMgr(const CLogFileMgr&) = delete;
    CLogFileMgr& operator=(const CLogFileMgr&) = delete;

    // The open file of that path, or a new one (which truncates the file).
    CLogFile* Open(const char* path, unsigned long maxSize, unsigned char flag);
    // Flushes, closes and forgets the file; unknown handles are ignored.
    void Close(CLogFile* file);
    // Applies the settings to every file that has none yet.
    void RefreshSettings(unsigned long maxSize, int linesPerFlush);

private:
    CRecursiveMutexWrapper m_mutex;
    std::list<std::unique_ptr<CLogFile>> m_files;  // newest first
};

void* OpenLogDev(const char* path, unsigned long maxSize, unsigned char flag);
void CloseLogDev(void* file);
// Writes one line to the file (see CLogFile::Write); a null handle is ignored.
void WriteLogDev(void* file, const char* a, const char* b, const char* c, unsigned char flag);
void RefreshLogSettings(unsigned long maxSize, int linesPerFlush);
