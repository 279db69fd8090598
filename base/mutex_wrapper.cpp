/*
 * Sets up POSIX mutexes of the wanted type and keeps the nesting depth of the recursive one beside
 * it. The depth is changed only by the thread holding the mutex, which is why it needs no atomic.
 */
#include "base/mutex_wrapper.h"

namespace {

void InitMutex(pthread_mutex_t* mutex, int type)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, type);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

CMutexWrapper::CMutexWrapper()
{
    InitMutex(&m_mutex, PTHREAD_MUTEX_NORMAL);
}

CMutexWrapper::~CMutexWrapper()
{
    pthread_mutex_destroy(&m_mutex);
}

CRecursiveMutexWrapper::CRecursiveMutexWrapper()
{
    InitMutex(&m_mutex, PTHREAD_MUTEX_RECURSIVE);
}

CRecursiveMutexWrapper::~CRecursiveMutexWrapper()
{
    pthread_mutex_destroy(&m_mutex);
}

int CRecursiveMutexWrapper::Lock() const
{
    const int rv = pthread_mutex_lock(&m_mutex);
    if (rv != 0) {
        return rv;
    }
    return CountNested();
}

bool CRecursiveMutexWrapper::TryLock() const
{
    if (pthread_mutex_trylock(&m_mutex) != 0) {
        return false;
    }
    CountNested();
    return true;
}

// Called with the mutex just taken: a nested take gives the extra hold back.
int CRecursiveMutexWrapper::CountNested() const
{
    // Two nested Locks give depth 2 with one POSIX hold. The first Unlock only lowers the depth to
    // 1; the second reaches 0 and releases the mutex.
    if (++m_count > 1) {
        return pthread_mutex_unlock(&m_mutex);
    }
    return 0;
}

int CRecursiveMutexWrapper::Unlock() const
{
    // Must run on the thread that holds the mutex, once for each successful Lock or TryLock.
    if (--m_count == 0) {
        return pthread_mutex_unlock(&m_mutex);
    }
    return 0;
}
