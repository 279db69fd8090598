#pragma once

#include <map>
#include <vector>

#include "base/mutex_wrapper.h"
#include "base/time_value_wrapper.h"
#include "base/types.h"

class CThreadWrapper;
class IACEReactor;

// Process-wide registry and factory of the framework's threads. The thread
// that first calls Instance() becomes the main thread (its messages and timers
// run in HeartBeat); initialisation also starts the network threads when the
// network layer has installed its factory. At process exit every thread is
// stopped and joined, the singletons are cleaned up, and the thread objects
// are destroyed.
class CThreadManager
{
public:
    enum ThreadType : DWORD { TT_MAIN = 0, TT_NETWORK = 1, TT_TASK = 2 };
    enum ThreadFlag : DWORD { TF_JOINABLE = 1, TF_DETACHED = 2 };

    // The network layer's side of the pool: its reactors and the threads that
    // run them. The layer sits above this one, so it hands its factory in.
    class INetworkThreadFactory
    {
    public:
        virtual IACEReactor* CreateNetworkReactor() = 0;
        // Takes the reactor; on success the thread runs.
        virtual int CreateReactorThread(ThreadType type, IACEReactor* reactor, int cpu,
                                        CThreadWrapper*& outThread) = 0;

    protected:
        ~INetworkThreadFactory() = default;
    };

    CThreadManager();
    ~CThreadManager();
    CThreadManager(const CThreadManager&) = delete;
    CThreadManager& operator=(const CThreadManager&) = delete;

    static CThreadManager* Instance();
    // Process-exit hook: releases everything and deletes the instance.
    static void Destroy();
    // Network thread count of a later initialisation; 0xFFFF: one per online processor.
    static int SetNetThreadNum(WORD inNetPoolSize);
    // Called before the first Instance(); the factory outlives the manager.
    // Without one the process runs no network threads.
    static void SetNetworkThreadFactory(INetworkThreadFactory* factory);

    int Initialize();
    int Release(CTimeValueWrapper* timeout);

    // Creates and starts a task thread (with a timer queue when asked); the
    // caller owns it and ends it with Stop, Join and Destory.
    int CreateTaskThread(CThreadWrapper*& outThread, BOOL withTimerQueue, ThreadFlag flag, int nAttachCPU);
    int CreateNetworkThreadPool(WORD inNumber, WORD inCpuCount);
    // Null, and 10002, without a network factory.
    IACEReactor* CreateNetworkReactor();
    int CreateReactorThread(ThreadType type, IACEReactor* reactor, int cpu, CThreadWrapper*& outThread);

    int RegisterThread(CThreadWrapper* inThread);
    int UnregisterThread(CThreadWrapper* inThread);
    int StopAllThreads(CTimeValueWrapper* timeout);
    int JoinAllThreads();

    CThreadWrapper* GetMainThread() { return m_mainThread; }
    CThreadWrapper* GetDefaultNetworkThread() { return m_defaultNetworkThread; }
    CThreadWrapper* GetCurrentThread() const;
    CThreadWrapper* GetNetworkThread(OS_THREAD_ID id);
    void GetNetworkThreadList(std::vector<CThreadWrapper*>& outThreadList) const;

    // No processor affinity is used: one processor is assumed.
    int GetFreeCpu() { return -1; }
    int GetFreeCodecCPU() { return GetFreeCpu(); }
    int GetThreadCpu(OS_THREAD_ID /*id*/) { return 0; }

private:
    using ThreadMap = std::map<OS_THREAD_ID, CThreadWrapper*>;

    bool IsOnMainThread() const;
    // Snapshot of task threads, then network threads, in ascending id order.
    std::vector<CThreadWrapper*> ListAllThreads() const;
    void DestoryAll(ThreadMap& threads);

    bool m_initialized = false;
    mutable CMutexWrapper m_registryMutex;
    ThreadMap m_networkThreads;
    ThreadMap m_taskThreads;
    CThreadWrapper* m_mainThread = nullptr;
    CThreadWrapper* m_defaultNetworkThread = nullptr;

    static CThreadManager* s_threadManagerOnlyOne;
    static bool s_exitHookRegistered;
    static WORD s_nNetThreadNumber;
    static INetworkThreadFactory* s_networkThreadFactory;
};
