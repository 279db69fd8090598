/*
 * Owns every open log file in one list, guarded by a recursive mutex, and offers it to callers as
 * plain functions. Handles are raw pointers into that list, good until CloseLogDev destroys the
 * object. Opening, closing and refreshing take the mutex; writing a line does not.
 */
#include "base/log_file_mgr.h"

namespace {

// Built on first use, which the logger's construction makes early, so it
// outlives the logger at exit.
CLogFileMgr& LogFileMgr()
{
    static CLogFileMgr s_manager;
    return s_manager;
}

}  // namespace

CLogFileMgr::~CLogFileMgr()
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_files.clear();
}

CLogFile* CLogFileMgr::Open(const char* path, unsigned long maxSize, unsigned char)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    for (const auto& file : m_files) {
        // A known path returns the existing object and ignores the given maxSize. A null path
        // matches nothing, so it adds a new entry each time.
        if (file->IsSameFile(path)) {
            return file.get();
        }
    }
    m_files.push_front(std::make_unique<CLogFile>(path, maxSize));
    return m_files.front().get();
}

void CLogFileMgr::Close(CLogFile* file)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // Only addresses are compared, so an unknown handle is never dereferenced. Removing the entry
    // runs the file's destructor, which flushes and closes it.
    m_files.remove_if([file](const std::unique_ptr<CLogFile>& listed) { return listed.get() == file; });
}

void CLogFileMgr::RefreshSettings(unsigned long maxSize, int linesPerFlush)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    for (const auto& file : m_files) {
        // Refreshing empties a file's buffer, so a file that already has its settings is skipped
        // and keeps its waiting lines.
        if (!file->IsRefreshed()) {
            file->RefreshSettings(maxSize, linesPerFlush, 0);
        }
    }
}

void* OpenLogDev(const char* path, unsigned long maxSize, unsigned char flag)
{
    return LogFileMgr().Open(path, maxSize, flag);
}

void CloseLogDev(void* file)
{
    LogFileMgr().Close(static_cast<CLogFile*>(file));
}

void WriteLogDev(void* file, const char* a, const char* b, const char* c, unsigned char flag)
{
    if (file != nullptr) {
        // Runs outside the registry's mutex, so the caller must keep other threads from writing to
        // or closing this file meanwhile.
        static_cast<CLogFile*>(file)->Write(a, b, c, flag);
    }
}

void RefreshLogSettings(unsigned long maxSize, int linesPerFlush)
{
    LogFileMgr().RefreshSettings(maxSize, linesPerFlush);
}
