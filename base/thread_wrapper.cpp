/*
 * Runs one POSIX thread per object and ties its lifetime to the thread manager's registry. Create
 * starts ThreadProc on the new thread and blocks on a start semaphore; ThreadProc records its id,
 * runs OnThreadInit, signals, and then stays in OnThreadRun until the work ends. Only after that
 * signal does the creator register the object. Destory unregisters it and either deletes it at
 * once or, for a detached thread, leaves the deletion to whichever side finishes last.
 */
#include "base/thread_wrapper.h"

#include <pthread.h>

#include <new>

#include "base/log_wrapper.h"

// The type starts as a value outside the enum, so an object that was never created matches none of
// the three thread types.
CThreadWrapper::CThreadWrapper()
    : m_threadType(static_cast<CThreadManager::ThreadType>(~0u)),
      m_flags(static_cast<CThreadManager::ThreadFlag>(0)),
      m_exitCount(0)
{
}

CThreadWrapper::~CThreadWrapper()
{
    if (m_startSemaphore) {
        m_startSemaphore->Signal();
        m_startSemaphore.reset();
    }
    // Destory clears this flag after unregistering, so the entry is removed here only when the
    // object is deleted without going through Destory.
    if (m_registered) {
        CThreadManager::Instance()->UnregisterThread(this);
    }
}

int CThreadWrapper::Create(CThreadManager::ThreadType type, CThreadManager::ThreadFlag flag, int /*cpu*/)
{
    if (type != CThreadManager::TT_MAIN && type != CThreadManager::TT_NETWORK && type != CThreadManager::TT_TASK) {
        RV_LOG_ERROR_THIS("wrong thread type! type =" << static_cast<DWORD>(type));
        return RV_ERROR_UNEXPECTED;
    }
    m_flags = flag == 0 ? CThreadManager::TF_JOINABLE : flag;
    m_threadType = type;

    if (type == CThreadManager::TT_MAIN) {
        m_threadId = pthread_self();
    } else {
        RV_ASSERT(!m_startSemaphore);
        m_startSemaphore.reset(new (std::nothrow) CEventWrapper(0, 0, nullptr));
        if (!m_startSemaphore) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        pthread_attr_t attr;
        int err = pthread_attr_init(&attr);
        if (err != 0) {
            RV_LOG_ERROR_THIS("pthread_attr_init() failed! err=" << err);
            return RV_ERROR_UNEXPECTED;
        }
        // Joinable wins when both bits are set: flags 3 give a joinable thread, and only 2 without
        // 1 gives a detached one.
        int detach = (m_flags & CThreadManager::TF_JOINABLE) || !(m_flags & CThreadManager::TF_DETACHED)
                         ? PTHREAD_CREATE_JOINABLE
                         : PTHREAD_CREATE_DETACHED;
        err = pthread_attr_setdetachstate(&attr, detach);
        if (err != 0) {
            RV_LOG_ERROR_THIS("pthread_attr_setdetachstate() failed! err=" << err);
            pthread_attr_destroy(&attr);
            return RV_ERROR_UNEXPECTED;
        }
        // The new thread stores its own id before it runs anything: some C
        // libraries write this out-parameter only after the thread has started.
        pthread_t started;
        err = pthread_create(&started, &attr, ThreadProc, this);
        pthread_attr_destroy(&attr);
        if (err != 0) {
            RV_LOG_ERROR_THIS("pthread_create() failed! err=" << err);
            return RV_ERROR_UNEXPECTED;
        }
        // Waiting here guarantees that m_threadId is set and OnThreadInit has finished before
        // RegisterThread sees the object.
        m_startSemaphore->Wait();
        m_startSemaphore.reset();
        m_handle = started;
    }

    int rv = CThreadManager::Instance()->RegisterThread(this);
    // The thread is already running at this point, so it is stopped and joined before the error is
    // returned. m_registered stays false, which keeps later cleanup from unregistering an object
    // that was refused.
    if (RV_FAILED(rv)) {
        Stop(nullptr);
        Join(0);
        return rv;
    }
    m_registered = true;
    return RV_OK;
}

int CThreadWrapper::Stop(CTimeValueWrapper* /*timeout*/)
{
    RV_ASSERT(!"CThreadWrapper::Stop");
    return RV_ERROR_NOT_IMPLEMENTED;
}

void CThreadWrapper::OnThreadInit() {}

void CThreadWrapper::HeartBeat() {}

int CThreadWrapper::GetThreadLoad(DWORD& /*load*/)
{
    return RV_ERROR_NOT_IMPLEMENTED;
}

IMsgQueue* CThreadWrapper::GetMsgQueue()
{
    return nullptr;
}

IACEReactor* CThreadWrapper::GetReactor()
{
    return nullptr;
}

ITimerQueue* CThreadWrapper::GetTimerQueue()
{
    return nullptr;
}

int CThreadWrapper::Join(DWORD /*timeout*/)
{
    // The thread itself must not read the handle: its creator writes it.
    if (pthread_equal(m_threadId, pthread_self()) || m_handle == kNoHandle) {
        return RV_ERROR_FAILURE;
    }
    int err = pthread_join(m_threadId, nullptr);
    if (err != 0) {
        RV_LOG_ERROR_THIS("pthread_join() failed! err=" << err << " threadid=" << m_threadId);
        return RV_ERROR_FAILURE;
    }
    // A joined thread id may be reused: never join it again.
    m_handle = kNoHandle;
    return RV_OK;
}

int CThreadWrapper::Destory(int inReason)
{
    RV_LOG_INFO_THIS("inReason=" << inReason);
    if (m_registered) {
        CThreadManager::Instance()->UnregisterThread(this);
        m_registered = false;
    }
    bool joinable = (m_flags & CThreadManager::TF_JOINABLE) != 0;
    RV_LOG_INFO_THIS("");
    // A joinable object goes at once, so its thread must have been joined before. For a detached
    // one the first arrival raises the count to 1 and leaves the object alone; the second reaches
    // 2 and deletes it.
    if (joinable || ++m_exitCount >= 2) {
        delete this;
    }
    return RV_OK;
}

void* CThreadWrapper::ThreadProc(void* arg)
{
    CThreadWrapper* selfPtr = static_cast<CThreadWrapper*>(arg);
    RV_LOG_INFO("this=" << selfPtr << ", thread id=" << pthread_self());
    RV_ASSERT_RETURN(selfPtr, nullptr);
    RV_ASSERT(selfPtr->m_threadType != CThreadManager::TT_MAIN);

    // This comes before OnThreadInit so that the hook can already use GetId and Join can recognise
    // a call from the thread itself.
    selfPtr->m_threadId = pthread_self();
    selfPtr->OnThreadInit();
    RV_ASSERT(selfPtr->m_startSemaphore);
    if (selfPtr->m_startSemaphore) {
        selfPtr->m_startSemaphore->Signal();
    }
    selfPtr->OnThreadRun();

    if (!(selfPtr->m_flags & CThreadManager::TF_JOINABLE) && ++selfPtr->m_exitCount >= 2) {
        delete selfPtr;
    }
    // The object may be gone by now, so only the pointer value is logged and no member is read.
    RV_LOG_INFO("quit ... ,this=" << arg);
    return nullptr;
}
