/*
 * Keeps the process's threads: wraps the main one, starts a pool of network threads if a factory
 * was set, and creates task threads on request. The first Instance call builds and initializes the
 * single manager and registers Destroy with atexit. Task and network threads are found by id in
 * two maps guarded by m_registryMutex. Release takes it all down from the main thread in a fixed
 * order: drain, stop, join, drain again, clean the singletons, destroy the thread wrappers. The
 * pool size and the factory are read during that first Instance call, so they must be set before
 * it.
 */
#include "base/thread_manager.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

#include "base/log_wrapper.h"
#include "base/msg_queue_task.h"
#include "base/singleton.h"
#include "base/task_wrapper.h"
#include "base/tick.h"

CThreadManager* CThreadManager::s_threadManagerOnlyOne = nullptr;
bool CThreadManager::s_exitHookRegistered = false;
WORD CThreadManager::s_nNetThreadNumber = 1;
CThreadManager::INetworkThreadFactory* CThreadManager::s_networkThreadFactory = nullptr;

CThreadManager::CThreadManager()
{
    RV_ASSERT(!s_threadManagerOnlyOne);
    // Set here rather than in Instance, so that code run by Initialize that calls Instance finds
    // this object and does not build a second one.
    s_threadManagerOnlyOne = this;
}

CThreadManager::~CThreadManager()
{
    // Does nothing if Release has already run, since that clears m_initialized.
    Release(nullptr);
}

CThreadManager* CThreadManager::Instance()
{
    // Checked without a lock: the first call must be over before a second thread can make one.
    if (s_threadManagerOnlyOne) {
        return s_threadManagerOnlyOne;
    }
    CThreadManager* manager = new CThreadManager();
    if (RV_FAILED(manager->Initialize())) {
        delete manager;
        s_threadManagerOnlyOne = nullptr;
        return nullptr;
    }
    // Set even if atexit then fails, so that an explicit Destroy still deletes the manager.
    s_exitHookRegistered = true;
    if (atexit(&CThreadManager::Destroy) != 0) {
        RV_LOG_ERROR("CThreadManager::Instance, atexit() failed. err=" << errno);
    }
    return manager;
}

void CThreadManager::Destroy()
{
    RV_LOG_INFO("");
    if (s_exitHookRegistered) {
        // A second run, such as the exit hook after an explicit Destroy, finds a null pointer, and
        // deleting null does nothing.
        delete s_threadManagerOnlyOne;
    }
    s_threadManagerOnlyOne = nullptr;
}

int CThreadManager::SetNetThreadNum(WORD inNetPoolSize)
{
    RV_LOG_INFO("inNetPoolSize=" << inNetPoolSize);
    if (inNetPoolSize == 0) {
        return RV_ERROR_INVALID_ARG;
    }
    // 0xFFFF asks for one thread per online processor: 8 processors give a pool of 8.
    s_nNetThreadNumber = inNetPoolSize == 0xFFFF ? static_cast<WORD>(sysconf(_SC_NPROCESSORS_ONLN)) : inNetPoolSize;
    return RV_OK;
}

void CThreadManager::SetNetworkThreadFactory(INetworkThreadFactory* factory)
{
    RV_ASSERT(!s_threadManagerOnlyOne);
    // Only borrowed: the factory is not deleted here and must outlive its use by the manager.
    s_networkThreadFactory = factory;
}

int CThreadManager::Initialize()
{
    if (m_initialized) {
        RV_LOG_WARN_THIS("already initialized!");
        return RV_ERROR_ALREADY_INITIALIZED;
    }
    // Set before anything is started, because Release returns at once while it is false and could
    // not undo a start that failed half way.
    m_initialized = true;
    ResetTickCountBase();

    CTaskWrapper* mainThread = new CTaskWrapper();
    int rv = mainThread->Create(TT_MAIN, TF_JOINABLE, -1);
    if (RV_FAILED(rv)) {
        mainThread->Destory(rv);
        return rv;
    }
    // Set before the pool starts, so that a failing start is released whole.
    m_mainThread = mainThread;
    // Without a factory there is no pool, and m_defaultNetworkThread stays null.
    rv = s_networkThreadFactory ? CreateNetworkThreadPool(s_nNetThreadNumber, 1) : RV_OK;
    if (RV_FAILED(rv)) {
        Release(nullptr);
        return rv;
    }
    // Creates the main thread's timer queue. A Release before this point still works, since
    // draining accepts a null timer queue and then runs messages alone.
    m_mainThread->OnThreadInit();
    return RV_OK;
}

int CThreadManager::Release(CTimeValueWrapper* timeout)
{
    if (!m_initialized) {
        return RV_OK;
    }
    if (!IsOnMainThread()) {
        // Threads we cannot stop from here may still run: leave them all alone.
        RV_LOG_WARN_THIS("not on the main thread, nothing released");
        return RV_OK;
    }
    RV_LOG_INFO_THIS("");
    // Initialize made the main thread a task wrapper.
    CTaskWrapper* mainThread = static_cast<CTaskWrapper*>(m_mainThread);
    // Work the threads hand each other runs before they go: a deletion often
    // hops from the main thread to a network thread, and each of the others
    // drains its own queues as it ends.
    mainThread->Drain();
    // All threads are told to stop before the first is joined, so they wind down side by side and
    // not one after another.
    StopAllThreads(timeout);
    JoinAllThreads();
    // What the other threads left for the main thread may hold their objects:
    // run it while every thread and singleton still exists, and dispose of
    // whatever that leaves.
    mainThread->Drain();
    m_mainThread->OnRelease();

    RV_LOG_INFO_THIS("");
    // The thread wrappers must still exist here: a singleton may use its own thread while it goes,
    // as CTempFileMgr does when its destructor stops, joins and destroys its task thread.
    CCleanBase::CleanAll();
    RV_LOG_INFO_THIS("");

    ThreadMap tasks;
    ThreadMap networks;
    {
        // The maps are emptied under the lock but their threads destroyed outside it. A Destory
        // that led to UnregisterThread would otherwise take the mutex a second time and erase from
        // the map being walked.
        CLockObjT<CMutexWrapper> guard(m_registryMutex);
        tasks.swap(m_taskThreads);
        networks.swap(m_networkThreads);
    }
    DestoryAll(tasks);
    DestoryAll(networks);
    if (m_mainThread) {
        m_mainThread->Destory(0);
    }
    m_mainThread = nullptr;
    m_defaultNetworkThread = nullptr;
    m_initialized = false;
    RV_LOG_INFO_THIS("");
    return RV_OK;
}

void CThreadManager::DestoryAll(ThreadMap& threads)
{
    for (auto& entry : threads) {
        entry.second->Destory(0);
    }
    threads.clear();
}

int CThreadManager::CreateTaskThread(CThreadWrapper*& outThread, BOOL withTimerQueue, ThreadFlag flag, int nAttachCPU)
{
    // Must come in null and is set only on success, so a caller can test the pointer instead of
    // the result, as CTempFileMgr does.
    RV_ASSERT(!outThread);
    CThreadWrapper* newThread = withTimerQueue ? new (std::nothrow) CTaskWrapper() : new (std::nothrow) CMsgQueueTask();
    RV_ASSERT_RETURN(newThread, RV_ERROR_OUT_OF_MEMORY);
    // -1 leaves the choice of processor to GetFreeCpu.
    if (nAttachCPU == -1) {
        nAttachCPU = GetFreeCpu();
    }
    int rv = newThread->Create(TT_TASK, flag, nAttachCPU);
    if (RV_FAILED(rv)) {
        newThread->Destory(rv);
        return rv;
    }
    outThread = newThread;
    RV_LOG_INFO_THIS("threadid=" << newThread->GetId() << ", nAttachCPU=" << nAttachCPU);
    return RV_OK;
}

int CThreadManager::CreateNetworkThreadPool(WORD inNumber, WORD /*inCpuCount*/)
{
    // The first thread made becomes the default one. A failure leaves the earlier threads running;
    // Initialize then releases them.
    for (WORD i = 0; i < inNumber; ++i) {
        IACEReactor* reactor = CreateNetworkReactor();
        if (!reactor) {
            return RV_ERROR_UNEXPECTED;
        }
        CThreadWrapper* thread = nullptr;
        int rv = CreateReactorThread(TT_NETWORK, reactor, -1, thread);
        if (RV_FAILED(rv)) {
            return rv;
        }
        if (!m_defaultNetworkThread) {
            m_defaultNetworkThread = thread;
            RV_LOG_INFO_THIS("default network threadid =" << thread->GetId() << ",nAttachCPus=" << -1);
        } else {
            RV_LOG_INFO_THIS("network thread=" << thread->GetId() << ",nAttachCPus=" << -1);
        }
    }
    return RV_OK;
}

IACEReactor* CThreadManager::CreateNetworkReactor()
{
    return s_networkThreadFactory ? s_networkThreadFactory->CreateNetworkReactor() : nullptr;
}

int CThreadManager::CreateReactorThread(ThreadType type, IACEReactor* reactor, int cpu, CThreadWrapper*& outThread)
{
    if (!reactor) {
        return RV_ERROR_INVALID_ARG;
    }
    if (!s_networkThreadFactory) {
        return RV_ERROR_NOT_INITIALIZED;
    }
    // A factory that reports success must have set outThread, which is used right below and by the
    // pool.
    int rv = s_networkThreadFactory->CreateReactorThread(type, reactor, cpu, outThread);
    if (RV_FAILED(rv)) {
        return rv;
    }
    RV_LOG_INFO_THIS("threadid=" << outThread->GetId());
    return RV_OK;
}

int CThreadManager::RegisterThread(CThreadWrapper* inThread)
{
    RV_ASSERT_RETURN(inThread, RV_ERROR_INVALID_ARG);
    ThreadMap* threads = inThread->GetType() == TT_TASK      ? &m_taskThreads
                         : inThread->GetType() == TT_NETWORK ? &m_networkThreads
                                                             : nullptr;
    // Other types, the main thread among them, are not kept in a map, and that is no error.
    if (!threads) {
        return RV_OK;
    }
    CLockObjT<CMutexWrapper> guard(m_registryMutex);
    // The thread must have its id by now, as it is the key. emplace leaves an existing entry
    // alone, so a second thread under the same id is refused. The system may reuse the id of a
    // joined thread, so a stale entry would block a new one.
    if (!threads->emplace(inThread->GetId(), inThread).second) {
        RV_ASSERT(FALSE);
        return RV_ERROR_FOUND;
    }
    return RV_OK;
}

int CThreadManager::UnregisterThread(CThreadWrapper* inThread)
{
    RV_ASSERT_RETURN(inThread, RV_ERROR_INVALID_ARG);
    RV_LOG_INFO_THIS("thread id=" << inThread->GetId() << ", inThread=" << inThread
                                  << ", type=" << static_cast<DWORD>(inThread->GetType()));
    ThreadMap* threads = nullptr;
    switch (inThread->GetType()) {
        case TT_MAIN:
            return RV_OK;
        case TT_TASK:
            threads = &m_taskThreads;
            break;
        case TT_NETWORK:
            threads = &m_networkThreads;
            break;
        default:
            // Unlike RegisterThread, which accepts a type it does not keep.
            return RV_ERROR_NOT_FOUND;
    }
    CLockObjT<CMutexWrapper> guard(m_registryMutex);
    return threads->erase(inThread->GetId()) ? RV_OK : RV_ERROR_NOT_FOUND;
}

bool CThreadManager::IsOnMainThread() const
{
    return m_mainThread && pthread_equal(m_mainThread->GetId(), pthread_self());
}

// Returns a copy, so callers can make slow calls on the threads without holding the lock. The
// pointers are good only until the threads are destroyed.
std::vector<CThreadWrapper*> CThreadManager::ListAllThreads() const
{
    std::vector<CThreadWrapper*> threads;
    CLockObjT<CMutexWrapper> guard(m_registryMutex);
    for (const ThreadMap* map : {&m_taskThreads, &m_networkThreads}) {
        for (const auto& entry : *map) {
            threads.push_back(entry.second);
        }
    }
    return threads;
}

int CThreadManager::StopAllThreads(CTimeValueWrapper* timeout)
{
    RV_ASSERT_RETURN(IsOnMainThread(), RV_ERROR_FAILURE);
    for (CThreadWrapper* thread : ListAllThreads()) {
        // A thread's own result is dropped here and in JoinAllThreads: RV_OK means only that each
        // one was asked.
        thread->Stop(timeout);
    }
    return RV_OK;
}

int CThreadManager::JoinAllThreads()
{
    RV_ASSERT_RETURN(IsOnMainThread(), RV_ERROR_FAILURE);
    for (CThreadWrapper* thread : ListAllThreads()) {
        thread->Join(500);
    }
    return RV_OK;
}

CThreadWrapper* CThreadManager::GetCurrentThread() const
{
    // The main thread is in neither map, so it is checked first. A thread that was never
    // registered gets null.
    if (IsOnMainThread()) {
        return m_mainThread;
    }
    OS_THREAD_ID self = pthread_self();
    CLockObjT<CMutexWrapper> guard(m_registryMutex);
    for (const ThreadMap* map : {&m_networkThreads, &m_taskThreads}) {
        auto found = map->find(self);
        if (found != map->end()) {
            return found->second;
        }
    }
    return nullptr;
}

CThreadWrapper* CThreadManager::GetNetworkThread(OS_THREAD_ID id)
{
    CLockObjT<CMutexWrapper> guard(m_registryMutex);
    // Looks among network threads only: the id of a task thread or of the main one gives null.
    auto found = m_networkThreads.find(id);
    if (found == m_networkThreads.end()) {
        RV_LOG_INFO_THIS("can't find thread=" << id << ", size=" << m_networkThreads.size());
        return nullptr;
    }
    RV_LOG_INFO_THIS("find thread=" << id);
    return found->second;
}

void CThreadManager::GetNetworkThreadList(std::vector<CThreadWrapper*>& outThreadList) const
{
    RV_ASSERT(outThreadList.empty());
    CLockObjT<CMutexWrapper> guard(m_registryMutex);
    // Appended in the map's order, not that of creation, so the first one need not be the default
    // network thread.
    for (const auto& entry : m_networkThreads) {
        outThreadList.push_back(entry.second);
    }
}
