// A scoped hold on one renderer's lock: handed empty to a renderer lookup,
// which locks the renderer it returns; unlocked when the scope ends.
#pragma once

#include "base/mutex_wrapper.h"

class CxRenderLock
{
public:
    CxRenderLock() = default;
    ~CxRenderLock() { Unlock(); }
    CxRenderLock(const CxRenderLock&) = delete;
    CxRenderLock& operator=(const CxRenderLock&) = delete;

    void Lock(const CRecursiveMutexWrapper* mutex)
    {
        Unlock();
        m_mutex = mutex;
        if (m_mutex != nullptr) {
            m_mutex->Lock();
        }
    }

    void Unlock()
    {
        if (m_mutex != nullptr) {
            m_mutex->Unlock();
            m_mutex = nullptr;
        }
    }

private:
    const CRecursiveMutexWrapper* m_mutex = nullptr;
};
