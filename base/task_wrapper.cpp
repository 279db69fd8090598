/*
 * Runs a thread's timers and messages by turns, in a loop of its own or one round per HeartBeat.
 */
#include "base/task_wrapper.h"

#include "base/log_wrapper.h"
#include "base/thread_drain.h"

void CTaskWrapper::OnThreadInit()
{
    RV_ASSERT(!m_timerQueue);
    m_timerQueue.reset(new COrderedListTimerQueue());
    CMsgQueueTask::OnThreadInit();
}

void CTaskWrapper::OnThreadRun()
{
    RV_LOG_INFO_THIS("");
    while (!IsFlagStopped()) {
        CTimeValueWrapper timeToNext = CTimeValueWrapper::s_max;
        m_timerQueue->CheckExpire(&timeToNext);
        WaitAndProcessMsgs(timeToNext);
    }
    Drain();
    // Drain gives up after a bounded number of passes, so messages may still be queued here.
    DiscardPendingMsgs();
    RV_LOG_INFO_THIS("");
}

void CTaskWrapper::Drain()
{
    DrainThreadQueues(m_msgQueue, m_timerQueue.get());
}

void CTaskWrapper::HeartBeat()
{
    // Null until OnThreadInit has run, so an early HeartBeat skips the timers.
    if (m_timerQueue) {
        m_timerQueue->CheckExpire(nullptr);
    }
    if (m_msgQueue.GetPendingCount() == 0) {
        return;
    }
    WaitAndProcessMsgs(CTimeValueWrapper::s_zero);
}
