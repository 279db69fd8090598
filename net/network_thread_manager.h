// Spreads connections over the network threads and counts the connections
// each one carries. Every network thread also lends its transports one
// receive buffer, one scatter/gather array, its receive blocks and its
// datagram batch: all of them run on that thread, one callback at a time,
// so they never use the areas together.
// A process-wide singleton; callable from any thread.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <map>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/singleton.h"
#include "base/smart_pointer.h"
#include "net/connection_types.h"
#include "net/datagram_batch.h"
#include "net/receive_blocks.h"

class CThreadWrapper;

// The connections counted on one thread, or in one group.
class CThreadLoad : public CReferenceControlT<CMutexWrapper>
{
public:
    CThreadLoad(CThreadWrapper* thread, int load, int flagCount)
        : m_thread(thread), m_load(load), m_flagCount(flagCount)
    {
    }

    CThreadWrapper* m_thread;
    CAtomicOperationT<CMutexWrapper> m_load;
    // Connections counted with the flag of IncreaseThreadLoad.
    CAtomicOperationT<CMutexWrapper> m_flagCount;
};

// The record of one network thread with its transfer areas; the contents of
// the buffer and the array are valid only inside the call that filled them.
class CThreadInfo : public CThreadLoad
{
public:
    static constexpr unsigned int kIovCount = 1024;
    static constexpr unsigned int kRecvBufferSize = 131072;

    explicit CThreadInfo(CThreadWrapper* thread) : CThreadLoad(thread, 0, 0) {}

    iovec m_iov[kIovCount];
    char m_recvBuffer[kRecvBufferSize];
    CReceiveBlocks m_receiveBlocks;
    CDatagramBatch m_datagrams;
};

class CNetworkThreadManager
{
public:
    // A group that emptied, remembered so that it returns to its old thread.
    struct CLeavedMulticastId
    {
        CSmartPointer<CThreadLoad> m_threadLoad;
        LONGLONG m_tick;
    };

    static CNetworkThreadManager* Instance();

    ~CNetworkThreadManager();
    CNetworkThreadManager(const CNetworkThreadManager&) = delete;
    CNetworkThreadManager& operator=(const CNetworkThreadManager&) = delete;

    // Chooses only; the load is counted when the transport binds to the thread.
    int LoadBalance(CThreadWrapper*& thread, LBStrategy strategy, const std::string& groupId);
    int IncreaseThreadLoad(OS_THREAD_ID threadId, LBStrategy strategy, const std::string& groupId, BOOL flag);
    // `save` remembers a group whose load reaches 0.
    int DecreaseThreadLoad(OS_THREAD_ID threadId, LBStrategy strategy, const std::string& groupId, BOOL flag,
                           BOOL save);
    int GetThreadLoad(OS_THREAD_ID threadId, DWORD& load) const;
    void GetThreadOfLeastLoad(OS_THREAD_ID& threadId, DWORD* load) const;
    int GetThreadOfLeastLeadWithGroupID(const std::string& groupId, OS_THREAD_ID& threadId, BOOL increase,
                                        DWORD* load);
    void ResetGroupIDWithThread(const std::string& groupId);
    // 10011, out-arguments untouched, for a thread that is not a network thread.
    int GetTrptBuffer(OS_THREAD_ID threadId, iovec*& iov, char*& buffer);
    // 10011, blocks untouched, for a thread that is not a network thread.
    int GetReceiveBlocks(OS_THREAD_ID threadId, CReceiveBlocks*& blocks);
    int GetDatagramBatch(OS_THREAD_ID threadId, CDatagramBatch*& batch);

    // Groups parked longer than this are forgotten; the check runs at most
    // once per kSaveCheckInterval.
    static constexpr LONGLONG kSaveExpire = 1800000;
    static constexpr LONGLONG kSaveCheckInterval = 600000;

private:
    friend class CSingletonT<CNetworkThreadManager>;

    CNetworkThreadManager();

    // Ascending thread ids: ties of load go to the lowest id.
    using ThreadTable = std::map<OS_THREAD_ID, CSmartPointer<CThreadInfo>>;

    CThreadInfo* FindThread(OS_THREAD_ID threadId) const;
    CThreadInfo* GetThreadOfLeastLoad_i() const;
    void CheckSaveExpire();
    int GetThreadFromSave(const std::string& groupId, CThreadWrapper*& thread);

    // Filled by the constructor and never changed: read without the lock.
    ThreadTable m_threads;
    std::map<std::string, CSmartPointer<CThreadLoad>> m_groups;
    std::map<std::string, CLeavedMulticastId> m_leavedGroups;
    std::atomic<LONGLONG> m_lastCheckTick;
    CRecursiveMutexWrapper m_mutex;
};
