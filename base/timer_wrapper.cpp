/*
 * Ties a timer to one framework thread and keeps its scheduled flag and remaining count in step
 * with that thread's timer queue. Schedule hands the queue this object as handler and the sink as
 * argument; the queue comes back through OnTimeout, which settles the state before it passes the
 * firing to the sink. The state has no lock, so the calls depend on running on the bound thread.
 */
#include "base/timer_wrapper.h"

#include <pthread.h>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_queue.h"

CTimerWrapper::~CTimerWrapper()
{
    // On its own thread the node always goes, even once the thread was asked
    // to stop: its loop may still fire due timers before it ends.
    if (m_scheduled && m_thread && pthread_equal(pthread_self(), m_thread->GetId())) {
        Cancel_i();
    } else {
        Cancel();
    }
}

int CTimerWrapper::Schedule(CTimerWrapperSink* inSink, const CTimeValueWrapper& inInterval, DWORD inCount)
{
    // A timer must never call a null sink.
    RV_ASSERT_RETURN(inSink, RV_ERROR_INVALID_ARG);
    if (!m_thread) {
        RV_ASSERT(!m_scheduled);
        m_thread = CThreadManager::Instance()->GetCurrentThread();
    }
    ITimerQueue* timerQueue = m_thread ? m_thread->GetTimerQueue() : nullptr;
    if (!timerQueue) {
        RV_LOG_WARN_THIS("timerQueue is null!");
        return RV_ERROR_NULL_POINTER;
    }
    if (m_scheduled) {
        int rv = Cancel();
        if (RV_FAILED(rv)) {
            RV_LOG_WARN_THIS("Cancel() failed! rv=" << rv);
            return rv;
        }
    }
    if (!pthread_equal(pthread_self(), m_thread->GetId())) {
        RV_LOG_ERROR_THIS("thread not match! open threadid=" << m_thread->GetId());
        return RV_ERROR_FAILURE;
    }
    int rv = timerQueue->Schedule(this, inSink, inInterval, inCount);
    if (rv == RV_OK || rv == RV_ERROR_FOUND) {
        m_scheduled = true;
        m_count = inCount;
    } else {
        RV_LOG_ERROR_THIS("can't schedule, rv=" << rv);
    }
    return rv;
}

int CTimerWrapper::Cancel()
{
    if (!m_scheduled || !m_thread) {
        return RV_OK;
    }
    if (m_thread->IsStopped()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    if (!pthread_equal(pthread_self(), m_thread->GetId())) {
        RV_LOG_WARN_THIS("thread not match! open threadid=" << m_thread->GetId()
                                                            << ", current thread=" << pthread_self());
    }
    return Cancel_i();
}

int CTimerWrapper::Cancel_i()
{
    // Cleared before the queue is asked, so the wrapper reads as unscheduled whatever the queue
    // answers.
    m_scheduled = false;
    m_count = 0;
    ITimerQueue* timerQueue = m_thread ? m_thread->GetTimerQueue() : nullptr;
    return timerQueue ? timerQueue->Cancel(this) : RV_ERROR_NULL_POINTER;
}

int CTimerWrapper::Reset()
{
    Cancel();
    m_thread = nullptr;
    return RV_OK;
}

void CTimerWrapper::OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID arg)
{
    RV_ASSERT_RETURN_VOID(m_scheduled);
    // A count of 3 drops to 2, 1, 0 and the third firing clears the flag; a count of 0 is never
    // decremented, so it repeats. The flag falls before OnTimer, so the sink can schedule again
    // without a Cancel.
    if (m_count != 0 && --m_count == 0) {
        m_scheduled = false;
    }
    // Must stay the last statement: the sink may destroy this wrapper inside OnTimer, so no member
    // may be touched afterwards.
    static_cast<CTimerWrapperSink*>(arg)->OnTimer(this);
}
