// Removes temporary files and folders, at once or after a delay in seconds.
// A process-wide singleton with a task thread of its own: the list of
// scheduled removals is only touched there, and calls from other threads
// travel there as messages. There is no timer: due entries are examined
// whenever a scheduling or cancelling call runs on that thread, and
// everything still listed is removed when the manager goes. A file modified
// within the last two minutes is still being written and waits; an entry
// whose removal keeps failing is given up at its sixth attempt.
#pragma once

#include <ctime>
#include <list>
#include <string>

#include "base/msg.h"
#include "base/types.h"

class CThreadWrapper;
class CTimerWrapper;
class IMsgQueue;

class CTempFileMgr
{
public:
    static CTempFileMgr* Instance();

    CTempFileMgr();
    // Stops and joins the task thread, then removes every listed entry.
    virtual ~CTempFileMgr();
    CTempFileMgr(const CTempFileMgr&) = delete;
    CTempFileMgr& operator=(const CTempFileMgr&) = delete;

    // Trailing '/' characters are cut off the name. A delay of 0 removes on
    // the calling thread and returns the removal's result; otherwise the
    // removal is scheduled (a name already listed keeps its first time) and
    // 0 is returned, later removal failures are not reported.
    int RemoveFile(const std::string& strFileName, BOOL bPath, DWORD dwAfterSecond2Remove);
    // Cancels a scheduled removal; for a folder (`bPath`) it also empties
    // the folder, which stays.
    int UnRemoveFile(const std::string& strFileName, BOOL bPath);
    // Removes now: a folder with everything in it, or a single file.
    int RemoveFile_i(const std::string& strFileName, BOOL bPath);
    // Removes every listed entry at once, due or not.
    void RemoveAll();
    // The expiry pass, on the manager's thread.
    void OnTimer(CTimerWrapper*);

    CThreadWrapper* GetTaskThread() const { return m_taskThread; }

private:
    class CFileInfo
    {
    public:
        CFileInfo(const std::string& name, BOOL bPath, time_t removeTime)
            : m_name(name), bPath(bPath), m_removeTime(removeTime)
        {
        }

        std::string m_name;
        BOOL bPath;
        time_t m_removeTime;
        WORD m_failCount = 0;
    };

    class CRemoveFileMsg : public IMsg
    {
    public:
        CRemoveFileMsg(CTempFileMgr* mgr, const std::string& name, BOOL bPath, DWORD seconds)
            : m_mgr(mgr), m_name(name), m_bPath(bPath), m_seconds(seconds)
        {
        }
        // Scheduling with seconds, cancelling without.
        int OnMsgHandled() override;

    private:
        CTempFileMgr* m_mgr;
        std::string m_name;
        BOOL m_bPath;
        DWORD m_seconds;
    };

    // A file modified more recently than this is still being written.
    static constexpr time_t kQuietSeconds = 120;
    static constexpr WORD kMaxFailCount = 5;

    bool IsOnTaskThread() const;
    int PostToTaskThread(const std::string& name, BOOL bPath, DWORD seconds);

    std::list<CFileInfo> m_files;  // in the order of scheduling
    OS_THREAD_ID m_taskThreadId = 0;
    IMsgQueue* m_msgQueue = nullptr;
    CThreadWrapper* m_taskThread = nullptr;
};
