// Lazily created process-wide services. Every singleton registers in one
// clean-up list and is deleted, newest first, by CCleanBase::CleanAll when
// the thread manager shuts down.
#pragma once

#include <atomic>

#include "base/log_wrapper.h"
#include "base/mutex_wrapper.h"

class CCleanBase
{
public:
    CCleanBase();
    virtual ~CCleanBase() = default;
    CCleanBase(const CCleanBase&) = delete;
    CCleanBase& operator=(const CCleanBase&) = delete;

    virtual void Clean() { delete this; }

    // Only after every thread has been stopped and joined.
    static void CleanAll();

    // Guards the list and the creation of every singleton; recursive, since a
    // destructor run by CleanAll may reach another singleton.
    static CRecursiveMutexWrapper& Mutex();

private:
    CCleanBase* m_pNext;
};

template <class T>
class CSingletonT : public CCleanBase
{
public:
    static T* Instance()
    {
        CSingletonT* holder = Holder().load(std::memory_order_acquire);
        if (holder != nullptr) {
            return &holder->m_instance;
        }
        CLockObjT<CRecursiveMutexWrapper> lock(CCleanBase::Mutex());
        holder = Holder().load(std::memory_order_relaxed);
        if (holder == nullptr) {
            holder = new CSingletonT();
            Holder().store(holder, std::memory_order_release);
        }
        return &holder->m_instance;
    }

    // Forgets the holder too, so a later Instance builds a new object.
    void Clean() override
    {
        Holder().store(nullptr, std::memory_order_release);
        CCleanBase::Clean();
    }

private:
    CSingletonT() = default;

    static std::atomic<CSingletonT*>& Holder()
    {
        static std::atomic<CSingletonT*> s_pInstance{nullptr};
        return s_pInstance;
    }

    T m_instance;
};
