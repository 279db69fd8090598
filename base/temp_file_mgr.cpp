/*
 * Deletes files and folders now or later, keeping the list of later ones to one task thread so
 * that it needs no lock. A delayed RemoveFile or an UnRemoveFile called elsewhere is posted there
 * as a CRemoveFileMsg, whose handler calls the same method again, this time on the right thread.
 * Scheduling an entry also runs the expiry pass, OnTimer. The destructor ends the thread before
 * RemoveAll walks the list from outside it.
 */
#include "base/temp_file_mgr.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "base/msg_queue.h"
#include "base/singleton.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/util_api.h"

namespace {

// "/tmp/a//" gives "/tmp/a"; a name of slashes only gives an empty string, which RemoveFile
// refuses.
std::string WithoutTrailingSlashes(const std::string& name)
{
    const size_t last = name.find_last_not_of('/');
    return last == std::string::npos ? std::string() : name.substr(0, last + 1);
}

}  // namespace

int CTempFileMgr::CRemoveFileMsg::OnMsgHandled()
{
    // 0 can stand for cancelling because RemoveFile deals with a delay of 0 itself and never posts
    // it.
    if (m_seconds != 0) {
        m_mgr->RemoveFile(m_name, m_bPath, m_seconds);
    } else {
        m_mgr->UnRemoveFile(m_name, m_bPath);
    }
    return RV_OK;
}

CTempFileMgr* CTempFileMgr::Instance()
{
    return CSingletonT<CTempFileMgr>::Instance();
}

CTempFileMgr::CTempFileMgr()
{
    // Joinable, since the destructor joins it. If creation fails the pointers stay null, and a
    // delayed RemoveFile returns RV_ERROR_NOT_INITIALIZED.
    CThreadManager::Instance()->CreateTaskThread(m_taskThread, FALSE, CThreadManager::TF_JOINABLE, -1);
    if (m_taskThread != nullptr) {
        m_taskThreadId = m_taskThread->GetId();
        m_msgQueue = m_taskThread->GetMsgQueue();
    }
}

CTempFileMgr::~CTempFileMgr()
{
    if (m_taskThread != nullptr) {
        m_taskThread->Stop(nullptr);
        m_taskThread->Join(0);
        m_taskThread->Destory(0);
        m_taskThread = nullptr;
    }
    RemoveAll();
}

bool CTempFileMgr::IsOnTaskThread() const
{
    // The id means nothing until the thread exists, hence the null check first.
    return m_taskThread != nullptr && pthread_equal(pthread_self(), m_taskThreadId);
}

int CTempFileMgr::PostToTaskThread(const std::string& name, BOOL bPath, DWORD seconds)
{
    RV_ASSERT_RETURN(m_msgQueue, RV_ERROR_NOT_INITIALIZED);
    return m_msgQueue->Post(new CRemoveFileMsg(this, name, bPath, seconds), IMsgQueue::MP_NORMAL);
}

int CTempFileMgr::RemoveFile_i(const std::string& strFileName, BOOL bPath)
{
    RV_LOG_INFO_THIS("strFileName=" << strFileName);
    if (bPath) {
        return CUtilAPI::RemoveAllFiles(strFileName, TRUE);
    }
    return remove(strFileName.c_str()) == 0 ? RV_OK : RV_ERROR_FAILURE;
}

int CTempFileMgr::RemoveFile(const std::string& strFileName, BOOL bPath, DWORD dwAfterSecond2Remove)
{
    // A name of slashes only would be the root folder once cut.
    const std::string strOkFileName = WithoutTrailingSlashes(strFileName);
    const size_t nLen = strOkFileName.size();
    RV_ASSERT_RETURN(nLen > 0, RV_ERROR_FAILURE);

    if (dwAfterSecond2Remove == 0) {
        return RemoveFile_i(strOkFileName, bPath);
    }
    if (!IsOnTaskThread()) {
        return PostToTaskThread(strOkFileName, bPath, dwAfterSecond2Remove);
    }

    RV_LOG_INFO_THIS("strFileName=" << strFileName << ", strOkFileName=" << strOkFileName << ", bPath=" << int(bPath)
                                    << ", dwAfterSecond2Remove=" << dwAfterSecond2Remove << ",size=" << m_files.size());
    // Runs before the lookup: if it removes a due entry of the same name, that name counts as new
    // and gets a new time.
    OnTimer(nullptr);
    const bool listed = std::any_of(m_files.begin(), m_files.end(),
                                    [&](const CFileInfo& file) { return file.m_name == strOkFileName; });
    if (!listed) {
        m_files.emplace_back(strOkFileName, bPath, time(nullptr) + dwAfterSecond2Remove);
    }
    return RV_OK;
}

int CTempFileMgr::UnRemoveFile(const std::string& strFileName, BOOL bPath)
{
    RV_ASSERT_RETURN(!strFileName.empty(), RV_OK);
    // The caller gets RV_OK before the cancelling has run, and also when the post fails.
    if (!IsOnTaskThread()) {
        PostToTaskThread(strFileName, bPath, 0);
        return RV_OK;
    }

    RV_LOG_INFO_THIS("strFileName=" << strFileName << ",size=" << m_files.size());
    if (bPath) {
        CUtilAPI::RemoveAllFiles(strFileName, FALSE);
    }
    // Listed names have no trailing slashes: cut them here too, or a folder
    // cancelled as "dir/" would still be removed.
    if (m_files.empty()) {
        return RV_OK;
    }
    const std::string name = WithoutTrailingSlashes(strFileName);
    // One match is enough, for RemoveFile never lists a name twice.
    const auto found =
        std::find_if(m_files.begin(), m_files.end(), [&](const CFileInfo& file) { return file.m_name == name; });
    if (found != m_files.end()) {
        m_files.erase(found);
    }
    // Comes after the erase, or a cancelled entry already due would be removed by this very pass.
    OnTimer(nullptr);
    return RV_OK;
}

void CTempFileMgr::OnTimer(CTimerWrapper*)
{
    const time_t now = time(nullptr);
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it->m_removeTime > now) {
            ++it;
            continue;
        }
        int rv = RV_ERROR_FAILURE;
        struct stat st;
        // A file modified 120 s ago still waits, one modified 121 s ago is removed. A name that
        // stat cannot find is tried as well: a plain file already gone fails in remove() and
        // leaves the list through the failure count.
        if (stat(it->m_name.c_str(), &st) != 0 || now - st.st_mtime > kQuietSeconds) {
            rv = RemoveFile_i(it->m_name, it->bPath);
        } else {
            it->m_failCount = 0;  // still being written: wait, never give up
        }
        // Tested before the count goes up: a failure at counts 0 to 4 keeps the entry, one at 5
        // drops it.
        if (RV_SUCCEEDED(rv) || it->m_failCount >= kMaxFailCount) {
            it = m_files.erase(it);
        } else {
            ++it->m_failCount;
            ++it;
        }
    }
}

void CTempFileMgr::RemoveAll()
{
    RV_LOG_INFO_THIS("");
    // Neither the quiet time nor the result is looked at: what cannot be removed is forgotten all
    // the same.
    for (const CFileInfo& file : m_files) {
        RemoveFile_i(file.m_name, file.bPath);
    }
    m_files.clear();
}
