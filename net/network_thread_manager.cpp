/*
 * Picks a network thread for a connection and keeps two sets of counts, one per thread and one per
 * group. LoadBalance names a thread, IncreaseThreadLoad counts the connection on it, and a later
 * DecreaseThreadLoad needs the same thread, strategy, group and flag for the counts to balance. A
 * group sits in m_groups while in use, moves to m_leavedGroups when it empties with save set, and
 * moves back when LoadBalance asks for it again. m_mutex guards both maps, while the thread table
 * is read without it.
 */
#include "net/network_thread_manager.h"

#include <vector>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"

namespace {

// Ticks are 32-bit milliseconds kept in 64-bit fields; a wrap shows as a
// large positive difference, which only expires parked groups early.
LONGLONG TickDiff(LONGLONG now, LONGLONG then)
{
    // Keeping the low 32 bits gives the elapsed time across one wrap: then 4294967196 and now 100
    // give 200.
    return static_cast<LONGLONG>(static_cast<DWORD>(now - then));
}

} // namespace

CNetworkThreadManager* CNetworkThreadManager::Instance()
{
    return CSingletonT<CNetworkThreadManager>::Instance();
}

CNetworkThreadManager::CNetworkThreadManager() : m_lastCheckTick(get_tick_count())
{
    std::vector<CThreadWrapper*> threads;
    // The table is a snapshot: a thread the thread manager adds later is unknown here, and
    // FindThread returns null for its id.
    CThreadManager::Instance()->GetNetworkThreadList(threads);
    RV_ASSERT(threads.size() > 0);
    for (CThreadWrapper* thread : threads) {
        RV_ASSERT(thread);
        if (thread != nullptr) {
            m_threads[thread->GetId()] = new CThreadInfo(thread);
        }
    }
    RV_LOG_INFO_THIS("num=" << m_threads.size());
}

CNetworkThreadManager::~CNetworkThreadManager()
{
    RV_LOG_INFO_THIS("");
}

CThreadInfo* CNetworkThreadManager::FindThread(OS_THREAD_ID threadId) const
{
    auto it = m_threads.find(threadId);
    return it == m_threads.end() ? nullptr : it->second.Get();
}

// Strict less-than keeps the first of equals: loads 3, 1, 1 give the second thread. The loads are
// read one after another under no common lock, so the choice is approximate while others are
// counting. Null when the table is empty.
CThreadInfo* CNetworkThreadManager::GetThreadOfLeastLoad_i() const
{
    CThreadInfo* least = nullptr;
    for (const auto& entry : m_threads) {
        if (least == nullptr || entry.second->m_load.GetValue() < least->m_load.GetValue()) {
            least = entry.second.Get();
        }
    }
    return least;
}

int CNetworkThreadManager::LoadBalance(CThreadWrapper*& thread, LBStrategy strategy, const std::string& groupId)
{
    CheckSaveExpire();
    switch (strategy) {
    case LB_CURRENT_THREAD:
        thread = CThreadManager::Instance()->GetCurrentThread();
        return RV_OK;
    case LB_LEAST_LOAD: {
        CThreadInfo* least = GetThreadOfLeastLoad_i();
        RV_ASSERT_RETURN(least, RV_ERROR_NOT_FOUND);
        thread = least->m_thread;
        return RV_OK;
    }
    case LB_GROUP: {
        // The lock spans lookup, revival and insertion, so two callers asking at once for a new
        // group get the same thread. GetThreadFromSave takes the mutex again, which works because
        // it is recursive.
        CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
        RV_ASSERT_RETURN(groupId.length(), RV_ERROR_FAILURE);
        auto it = m_groups.find(groupId);
        if (it != m_groups.end()) {
            thread = it->second->m_thread;
        } else if (RV_FAILED(GetThreadFromSave(groupId, thread))) {
            CThreadInfo* least = GetThreadOfLeastLoad_i();
            RV_ASSERT_RETURN(least, RV_ERROR_NOT_FOUND);
            thread = least->m_thread;
            // Entered with load 0, before any connection is counted, so that further calls for the
            // group find this thread even if another has become less loaded meanwhile.
            m_groups[groupId] = new CThreadLoad(thread, 0, 0);
        }
        RV_LOG_INFO_THIS("outThread=" << thread->GetId() << ", inMulticastId=" << groupId);
        return RV_OK;
    }
    default:
        RV_ASSERT(FALSE);
        return RV_ERROR_FAILURE;
    }
}

int CNetworkThreadManager::IncreaseThreadLoad(OS_THREAD_ID threadId, LBStrategy strategy,
                                              const std::string& groupId, BOOL flag)
{
    CThreadInfo* info = FindThread(threadId);
    if (info == nullptr) {
        RV_LOG_WARN_THIS("network thread not found! threadid=" << threadId);
        return RV_ERROR_NOT_FOUND;
    }
    // The thread's total includes group connections, so it rises for every strategy; the group's
    // own count follows below.
    ++info->m_load;
    if (flag) {
        ++info->m_flagCount;
    }
    if (strategy != LB_GROUP) {
        return RV_OK;
    }
    RV_ASSERT_RETURN(groupId.length(), RV_ERROR_FAILURE);

    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end()) {
        // A group can be counted without LoadBalance having entered it; its first connection then
        // ties it to the given thread.
        m_groups[groupId] = new CThreadLoad(info->m_thread, 1, flag ? 1 : 0);
        return RV_OK;
    }
    CThreadLoad* group = it->second.Get();
    // A group lives on one thread, and DecreaseThreadLoad refuses a group whose record names a
    // different one.
    RV_ASSERT(pthread_equal(group->m_thread->GetId(), threadId));
    ++group->m_load;
    if (flag) {
        ++group->m_flagCount;
    }
    return RV_OK;
}

int CNetworkThreadManager::DecreaseThreadLoad(OS_THREAD_ID threadId, LBStrategy strategy,
                                              const std::string& groupId, BOOL flag, BOOL save)
{
    CThreadInfo* info = FindThread(threadId);
    if (info == nullptr) {
        RV_LOG_WARN_THIS("network thread not found! threadid=" << threadId);
        return RV_ERROR_NOT_FOUND;
    }
    const int load = --info->m_load;
    if (flag) {
        --info->m_flagCount;
    }
    RV_ASSERT(load >= 0);
    if (strategy != LB_GROUP) {
        return RV_OK;
    }
    RV_ASSERT_RETURN(groupId.length(), RV_ERROR_FAILURE);

    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end() || !pthread_equal(it->second->m_thread->GetId(), threadId)) {
        RV_LOG_ERROR_THIS("multicastid not found! multicastid=" << groupId << " threadid=" << threadId);
        return RV_ERROR_NOT_FOUND;
    }
    CSmartPointer<CThreadLoad> group = it->second;
    const int groupLoad = --group->m_load;
    if (flag) {
        --group->m_flagCount;
    }
    RV_ASSERT(groupLoad >= 0);
    if (groupLoad <= 0) {
        if (save) {
            // Parks the record itself, now at load 0; its m_thread is what later brings the group
            // back to the same thread.
            m_leavedGroups.emplace(groupId, CLeavedMulticastId{group, get_tick_count()});
        }
        m_groups.erase(it);
        RV_LOG_INFO_THIS("now load is 0! multicastid=" << groupId << " threadid=" << threadId);
    }
    return RV_OK;
}

// Does not look at the tick: a group past kSaveExpire that no sweep has removed yet still returns
// to its old thread.
int CNetworkThreadManager::GetThreadFromSave(const std::string& groupId, CThreadWrapper*& thread)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    auto it = m_leavedGroups.find(groupId);
    if (it == m_leavedGroups.end()) {
        return RV_ERROR_NOT_FOUND;
    }
    thread = it->second.m_threadLoad->m_thread;
    // The same record goes back into use. This must precede the erase, which destroys the entry
    // being read.
    m_groups.emplace(groupId, it->second.m_threadLoad);
    m_leavedGroups.erase(it);
    return RV_OK;
}

// Called only from LoadBalance, so parked groups stay while nobody asks for a thread. With sweeps
// at least 10 minutes apart, a group parked for 29 minutes survives this one and goes at the next,
// when it is 39 minutes old or more.
void CNetworkThreadManager::CheckSaveExpire()
{
    const LONGLONG now = get_tick_count();
    // Tested before locking, so that the usual call costs one atomic read. Two threads may both
    // pass; the second merely sweeps again.
    if (TickDiff(now, m_lastCheckTick.load()) < kSaveCheckInterval) {
        return;
    }
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    for (auto it = m_leavedGroups.begin(); it != m_leavedGroups.end();) {
        if (TickDiff(now, it->second.m_tick) >= kSaveExpire) {
            it = m_leavedGroups.erase(it);
        } else {
            ++it;
        }
    }
    m_lastCheckTick = now;
}

int CNetworkThreadManager::GetThreadLoad(OS_THREAD_ID threadId, DWORD& load) const
{
    CThreadInfo* info = FindThread(threadId);
    if (info == nullptr) {
        RV_LOG_WARN_THIS("network thread not found! threadid=" << threadId);
        return RV_ERROR_NOT_FOUND;
    }
    load = static_cast<DWORD>(info->m_load.GetValue());
    return RV_OK;
}

void CNetworkThreadManager::GetThreadOfLeastLoad(OS_THREAD_ID& threadId, DWORD* load) const
{
    CThreadInfo* least = GetThreadOfLeastLoad_i();
    RV_ASSERT_RETURN_VOID(least);
    threadId = least->m_thread->GetId();
    if (load != nullptr) {
        *load = static_cast<DWORD>(least->m_load.GetValue());
    }
}

// Finds or enters the group's thread and, with increase, counts one connection on it at once;
// ResetGroupIDWithThread takes one such count back.
int CNetworkThreadManager::GetThreadOfLeastLeadWithGroupID(const std::string& groupId, OS_THREAD_ID& threadId,
                                                           BOOL increase, DWORD* load)
{
    RV_ASSERT_RETURN(groupId.length(), RV_ERROR_FAILURE);
    CThreadWrapper* thread = nullptr;
    const int rv = LoadBalance(thread, LB_GROUP, groupId);
    if (RV_FAILED(rv)) {
        RV_LOG_INFO_THIS("strGroupID=" << groupId << ",rv=" << rv);
        return rv;
    }
    threadId = thread->GetId();
    if (increase) {
        IncreaseThreadLoad(threadId, LB_GROUP, groupId, FALSE);
        RV_LOG_INFO_THIS("strGroupID=" << groupId << ", outThreadID=" << threadId);
    }
    if (load != nullptr) {
        // Asked after the increase and for the whole thread, not the group: a reactor thread that
        // carried 4 connections reports 5.
        thread->GetThreadLoad(*load);
    }
    return RV_OK;
}

// Takes back one count, not the whole group: load 3 becomes 2, while load 1 removes the group. The
// lock is held across DecreaseThreadLoad, so the record cannot change between the lookup and the
// decrease.
void CNetworkThreadManager::ResetGroupIDWithThread(const std::string& groupId)
{
    RV_ASSERT_RETURN_VOID(groupId.length());
    RV_LOG_INFO_THIS("strGroupID=" << groupId);
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    auto it = m_groups.find(groupId);
    if (it != m_groups.end() && it->second->m_thread != nullptr) {
        DecreaseThreadLoad(it->second->m_thread->GetId(), LB_GROUP, groupId, FALSE, FALSE);
    }
}

// Hands out pointers without their sizes: the array has kIovCount entries and the buffer
// kRecvBufferSize bytes. They point into the thread's record, which stays in the table as long as
// the manager exists.
int CNetworkThreadManager::GetTrptBuffer(OS_THREAD_ID threadId, iovec*& iov, char*& buffer)
{
    CThreadInfo* info = FindThread(threadId);
    if (info == nullptr) {
        return RV_ERROR_NOT_FOUND;
    }
    iov = info->m_iov;
    buffer = info->m_recvBuffer;
    return RV_OK;
}

int CNetworkThreadManager::GetReceiveBlocks(OS_THREAD_ID threadId, CReceiveBlocks*& blocks)
{
    CThreadInfo* info = FindThread(threadId);
    if (info == nullptr) {
        return RV_ERROR_NOT_FOUND;
    }
    blocks = &info->m_receiveBlocks;
    return RV_OK;
}

int CNetworkThreadManager::GetDatagramBatch(OS_THREAD_ID threadId, CDatagramBatch*& batch)
{
    CThreadInfo* info = FindThread(threadId);
    if (info == nullptr) {
        return RV_ERROR_NOT_FOUND;
    }
    batch = &info->m_datagrams;
    return RV_OK;
}
