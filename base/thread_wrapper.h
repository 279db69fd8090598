#pragma once

#include <atomic>
#include <memory>

#include "base/event_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/thread_manager.h"
#include "base/time_value_wrapper.h"

class IMsgQueue;
class IACEReactor;
class ITimerQueue;

// Base of every framework thread (main, network, task). Create starts the
// POSIX thread and returns once the new thread ran OnThreadInit; the owner
// ends a joinable thread with Stop, Join and Destory. The main thread object
// stands for the thread that created it and starts nothing.
class CThreadWrapper
{
public:
    CThreadWrapper();
    virtual ~CThreadWrapper();
    CThreadWrapper(const CThreadWrapper&) = delete;
    CThreadWrapper& operator=(const CThreadWrapper&) = delete;

    virtual int Create(CThreadManager::ThreadType type, CThreadManager::ThreadFlag flag, int cpu);
    virtual int Stop(CTimeValueWrapper* timeout);
    // Runs on the new thread before its creator is released.
    virtual void OnThreadInit();
    virtual void OnThreadRun() = 0;
    virtual void OnRelease() = 0;
    virtual void HeartBeat();
    virtual int GetThreadLoad(DWORD& load);
    virtual IMsgQueue* GetMsgQueue();
    virtual IACEReactor* GetReactor();
    virtual ITimerQueue* GetTimerQueue();

    OS_THREAD_ID GetId() const { return m_threadId; }
    CThreadManager::ThreadType GetType() const { return m_threadType; }
    bool IsStopped() const { return m_stopped.load(std::memory_order_acquire); }
    // Waits for the thread to end; a second call, or a call from the thread
    // itself or for a thread never started, returns 10001 at once.
    int Join(DWORD timeout);
    // Unregisters and deletes the object, now (joinable) or when its thread ends.
    int Destory(int inReason);

    static void* ThreadProc(void* arg);

protected:
    void MarkStopped() { m_stopped.store(true, std::memory_order_release); }

private:
    static const unsigned long long kNoHandle = ~0ULL;

    OS_THREAD_ID m_threadId = 0;
    unsigned long long m_handle = kNoHandle;
    CThreadManager::ThreadType m_threadType;
    CThreadManager::ThreadFlag m_flags;
    std::atomic<bool> m_stopped{false};
    bool m_registered = false;
    std::unique_ptr<CEventWrapper> m_startSemaphore;
    // Counts the end of the thread function and Destory of a detached thread:
    // whichever comes second deletes the object.
    CAtomicOperationT<CMutexWrapper> m_exitCount;
};
