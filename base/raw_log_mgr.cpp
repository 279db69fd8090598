/*
 * Finds or makes the writer for a record's type and passes the record to it under one lock. The
 * string and package overloads end in the pointer one, which takes that lock. A new writer gets a
 * file name built from folder, process, type, date and process id. An unusable folder yields an
 * empty name, so writers still exist but refuse their records.
 */
#include "base/raw_log_mgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <mutex>

#include "base/config_reader.h"
#include "base/data_package.h"
#include "base/log_wrapper.h"
#include "base/raw_log_writer.h"

namespace {

bool IsPrivateFolder(const char* path)
{
    struct stat st;
    // lstat looks at the name itself, so a symlink to a folder fails S_ISDIR. Mode 0755 passes;
    // 0775 fails for its group write bit.
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

CRawLogMgr::CRawLogMgr() : m_pid(getpid()) {}

CRawLogMgr::~CRawLogMgr()
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    for (auto& entry : m_writers) {
        delete entry.second;
    }
    m_writers.clear();
}

// Made on first use, after the logger, so it is gone before the logger at exit.
CRawLogMgr& CRawLogMgr::Instance()
{
    static CRawLogMgr s_manager;
    return s_manager;
}

int CRawLogMgr::WriteRawLog(const char* type, const unsigned char* data, unsigned int length)
{
    RV_ASSERT_RETURN(type, RV_ERROR_FAILURE);
    // Held until the write is over: at a day change another thread could otherwise delete the
    // writer while it is in use.
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    CRawLogWriter* writer = GetLogWriter(type);
    return writer != nullptr ? writer->Write(data, length) : RV_OK;
}

int CRawLogMgr::WriteRawLog(const char* type, const std::string& data)
{
    return WriteRawLog(type, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned int>(data.size()));
}

int CRawLogMgr::WriteRawLog(const char* type, CDataPackage& data)
{
    return WriteRawLog(type, data.FlattenPackage());
}

CRawLogWriter* CRawLogMgr::GetLogWriter(const char* type)
{
    auto found = m_writers.find(type);

    const time_t now = time(nullptr);
    struct tm today;
    localtime_r(&now, &today);
    // One remembered day for all types: a new day renews only the writer of
    // the type written at that moment; the others keep yesterday's file.
    if (today.tm_yday != m_dayOfYear) {
        m_dayOfYear = today.tm_yday;
        if (found != m_writers.end()) {
            delete found->second;
            m_writers.erase(found);
            found = m_writers.end();
        }
    }
    if (found != m_writers.end()) {
        return found->second;
    }

    std::string name;
    // tm_year counts from 1900 and tm_mon from 0, so 124, 2 and 5 become 20240305 in the name.
    GetFileNameByType(type, today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, name);
    CRawLogWriter* writer = new CRawLogWriter(name);
    m_writers[type] = writer;
    return writer;
}

void CRawLogMgr::GetFileNameByType(const char* type, int year, int month, int day, std::string& name)
{
    const char* dir = GetDir();
    if (dir[0] == '\0') {
        name.clear();  // no file can be opened: the writer refuses every record
        return;
    }
    char text[1024];
    snprintf(text, sizeof(text), "%s/%s_%s_%04d%02d%02d_%d.dat", dir, CConfigReader::GetProcessName(), type, year,
             month, day, m_pid);
    name = text;
}

char* CRawLogMgr::GetDir()
{
    static char s_dir[1024];
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        snprintf(s_dir, sizeof(s_dir), "%s/rawlogs", CConfigReader::GetProcRunHome());
        // The result is not needed: the check below judges a new and an existing folder alike, and
        // fails when there is none.
        mkdir(s_dir, 0755);
        if (!IsPrivateFolder(s_dir)) {
            RV_LOG_WARN("raw logs off, folder not private: " << s_dir);
            s_dir[0] = '\0';
        }
    });
    return s_dir;
}
