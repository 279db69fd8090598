// The process's raw-log writers, one per type, each on today's file
// "<rawlogs folder>/<process>_<type>_<yyyymmdd>_<pid>.dat". Every write goes
// through one lock, so records of different threads never interleave. The
// writers live until the day changes at a write of their type, or until the
// manager goes at process exit.
#pragma once

#include <cstring>
#include <map>
#include <string>

#include "base/mutex_wrapper.h"

class CDataPackage;
class CRawLogWriter;

class CRawLogMgr
{
public:
    struct CStrLTCompare
    {
        bool operator()(const std::string& a, const std::string& b) const { return strcmp(a.c_str(), b.c_str()) < 0; }
    };

    CRawLogMgr();
    ~CRawLogMgr();
    CRawLogMgr(const CRawLogMgr&) = delete;
    CRawLogMgr& operator=(const CRawLogMgr&) = delete;

    static CRawLogMgr& Instance();

    int WriteRawLog(const char* type, const unsigned char* data, unsigned int length);
    int WriteRawLog(const char* type, const std::string& data);
    // Writes the unread bytes of the whole chain as one record.
    int WriteRawLog(const char* type, CDataPackage& data);

    // Called with the lock held.
    CRawLogWriter* GetLogWriter(const char* type);
    void GetFileNameByType(const char* type, int year, int month, int day, std::string& name);
    // The run folder's "rawlogs", made once. Empty when it is not a folder
    // that only this user can change: a day file at its fixed name there
    // must not be redirected through a planted symlink.
    char* GetDir();

private:
    CRecursiveMutexWrapper m_mutex;
    std::map<std::string, CRawLogWriter*, CStrLTCompare> m_writers;
    int m_dayOfYear = 0;
    const int m_pid;
};
