#pragma once

#include "base/log_wrapper.h"
#include "base/reference_control.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"

// Deletes an object from a zero-delay one-shot timer on the thread that
// launched it, once that thread's current call chain has returned to its loop.
template <class DeleteType>
class CTimerDeleteT : public ITimerHandler
{
public:
    explicit CTimerDeleteT(DeleteType* inDelete) : m_deleteType(inDelete)
    {
        RV_ASSERT(m_deleteType);
        RV_ASSERT(static_cast<void*>(inDelete) != static_cast<void*>(this));
    }

    // 0; 10003 when already launched; 10005 when the calling thread has no
    // timer queue (the object then stays alive); or the queue's refusal.
    int Launch()
    {
        if (m_haveLaunched) {
            RV_ASSERT(!m_haveLaunched);
            return RV_ERROR_ALREADY_INITIALIZED;
        }
        m_haveLaunched = true;
        CThreadWrapper* thread = CThreadManager::Instance()->GetCurrentThread();
        ITimerQueue* timerQueue = thread ? thread->GetTimerQueue() : nullptr;
        int rv = RV_ERROR_NULL_POINTER;
        if (timerQueue) {
            rv = timerQueue->Schedule(this, nullptr, CTimeValueWrapper::s_zero, 1);
            if (rv == RV_ERROR_FOUND) {
                rv = RV_OK;
            }
        }
        if (RV_FAILED(rv)) {
            RV_LOG_WARN("CTimerDeleteT::Launch, Schedule() failed! rv=" << rv);
        }
        return rv;
    }

    // Deletes the owner, and with it this handler: nothing here is touched after.
    void OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/) override
    {
        RV_ASSERT(m_haveLaunched);
        delete m_deleteType;
    }

private:
    DeleteType* m_deleteType;
    bool m_haveLaunched = false;
};

// Counting base whose final delete waits for the releasing thread's next
// timer pass, so an object may drop its last reference inside its own callback.
template <class LockType>
class CReferenceControlTimerDeleteT : public CReferenceControlT<LockType>
{
public:
    CReferenceControlTimerDeleteT() : m_timerDelete(this) {}

protected:
    void OnReferenceDestory() override { m_timerDelete.Launch(); }

private:
    CTimerDeleteT<CReferenceControlTimerDeleteT<LockType>> m_timerDelete;
};
