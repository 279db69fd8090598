// Lock types sharing one shape (const Lock/Unlock), so templates can take a
// real mutex or, for single-thread objects, CSingleThreadMutexWrapper.
#pragma once

#include <pthread.h>

// A normal (non-recursive) mutex.
class CMutexWrapper
{
public:
    CMutexWrapper();
    ~CMutexWrapper();
    CMutexWrapper(const CMutexWrapper&) = delete;
    CMutexWrapper& operator=(const CMutexWrapper&) = delete;

    int Lock() const { return pthread_mutex_lock(&m_mutex); }
    int Unlock() const { return pthread_mutex_unlock(&m_mutex); }
    bool TryLock() const { return pthread_mutex_trylock(&m_mutex) == 0; }
    pthread_mutex_t* GetMutex() { return &m_mutex; }

private:
    mutable pthread_mutex_t m_mutex;
};

// The owner holds the POSIX mutex once; the nesting depth is counted here.
class CRecursiveMutexWrapper
{
public:
    CRecursiveMutexWrapper();
    ~CRecursiveMutexWrapper();
    CRecursiveMutexWrapper(const CRecursiveMutexWrapper&) = delete;
    CRecursiveMutexWrapper& operator=(const CRecursiveMutexWrapper&) = delete;

    int Lock() const;
    bool TryLock() const;
    int Unlock() const;

private:
    int CountNested() const;

    mutable pthread_mutex_t m_mutex;
    mutable int m_count = 0;
};

// For objects touched by one thread only: locks nothing.
class CSingleThreadMutexWrapper
{
public:
    int Lock() const { return 0; }
    int Unlock() const { return 0; }
};

// Scoped lock.
template <class LockType>
class CLockObjT
{
public:
    explicit CLockObjT(const LockType& lock) : m_lock(&lock), m_held(true) { m_lock->Lock(); }
    ~CLockObjT()
    {
        if (m_held) {
            m_lock->Unlock();
        }
    }
    CLockObjT(const CLockObjT&) = delete;
    CLockObjT& operator=(const CLockObjT&) = delete;

private:
    const LockType* m_lock;
    bool m_held;
};
