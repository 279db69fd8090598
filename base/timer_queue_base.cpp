/*
 * Schedules timers by absolute expiry and fires those that are due, while subclasses keep the
 * nodes in order. Schedule and Cancel translate the store's results into error codes. CheckExpire
 * takes one node at a time under the lock, puts a repeating one back with its next expiry, and
 * calls the handler after the lock is released.
 */
#include "base/timer_queue_base.h"

#include "base/log_wrapper.h"

namespace {
// A pass is reported when it fired more than this many timers and took longer than kSlowPassMs.
const int kSlowPassCount = 10;
const LONGLONG kSlowPassMs = 1000;
}  // namespace

int CTimerQueueBase::Schedule(ITimerHandler* inTh, LPVOID inArg, const CTimeValueWrapper& inInterval, DWORD inCount)
{
    RV_ASSERT_RETURN(inTh, RV_ERROR_INVALID_ARG);
    // Only a one-shot may have no delay.
    RV_ASSERT_RETURN(inInterval > CTimeValueWrapper::s_zero || inCount == 1, RV_ERROR_INVALID_ARG);

    CLockObjT<CSingleThreadMutexWrapper> guard(m_lock);
    CNode node(inTh, inArg);
    node.m_interval = inInterval;
    node.m_expiry = CTimeValueWrapper::GetTimeOfDay() + inInterval;
    node.m_count = inCount == 0 ? -1 : static_cast<int>(inCount);
    switch (PushNode_l(node)) {
        case 0:
            return RV_OK;
        case 1:
            // The new timer is in force in this case too; the code only tells the caller that an
            // earlier one was replaced.
            return RV_ERROR_FOUND;
        default:
            return RV_ERROR_FAILURE;
    }
}

int CTimerQueueBase::Cancel(ITimerHandler* inTh)
{
    RV_ASSERT_RETURN(inTh, RV_ERROR_INVALID_ARG);
    CLockObjT<CSingleThreadMutexWrapper> guard(m_lock);
    switch (EraseNode_l(inTh)) {
        case 0:
            return RV_OK;
        case 1:
            return RV_ERROR_NOT_FOUND;
        default:
            return RV_ERROR_FAILURE;
    }
}

int CTimerQueueBase::CheckExpire(CTimeValueWrapper* outTimeToNext)
{
    // One reading serves the whole pass, so a timer that a handler schedules with a positive
    // interval expires after it and waits for a later pass.
    const CTimeValueWrapper now = CTimeValueWrapper::GetTimeOfDay();
    int fired = 0;
    for (;;) {
        CNode node;
        {
            CLockObjT<CSingleThreadMutexWrapper> guard(m_lock);
            CTimeValueWrapper earliest;
            if (GetEarliestTime_l(earliest) != 0) {
                if (outTimeToNext) {
                    *outTimeToNext = CTimeValueWrapper::s_max;
                }
                break;
            }
            if (earliest > now) {
                if (outTimeToNext) {
                    *outTimeToNext = earliest - now;
                }
                break;
            }
            int rv = PopFirstNode_l(node);
            RV_ASSERT(rv == 0);
            // A count of 1 drops to 0 and the node is not put back; -1 is left untouched and so
            // repeats without end.
            if (node.m_count != -1) {
                --node.m_count;
            }
            if (node.m_count != 0 && node.m_interval > CTimeValueWrapper::s_zero) {
                // Skip the periods that passed while the thread was busy and keep the phase.
                do {
                    // With an interval of 100 ms, an expiry of 1000 and now at 1250, this steps
                    // through 1100 and 1200 to 1300, so the handler runs once. An expiry equal to
                    // now is stepped over as well, or the timer would fire again in this pass.
                    node.m_expiry += node.m_interval;
                } while (now >= node.m_expiry);
                // The node goes back before the handler runs, so the handler can cancel or
                // reschedule its own timer.
                RePushNode_l(node);
            }
        }
        ITimerHandler* timerHandler = node.m_handler;
        RV_ASSERT(timerHandler);
        if (timerHandler) {
            timerHandler->OnTimeout(now, node.m_arg);
            ++fired;
        }
    }
    // The second clock reading is taken only after more than ten firings.
    if (fired > kSlowPassCount) {
        LONGLONG spent = (CTimeValueWrapper::GetTimeOfDay() - now).GetTotalInMsec();
        if (spent > kSlowPassMs) {
            RV_LOG_WARN_THIS("SPEND too many time,llTime=" << spent << ",dealCount=" << fired);
        }
    }
    return fired;
}

// Returns an absolute clock time, unlike CheckExpire, which reports a remaining duration.
CTimeValueWrapper CTimerQueueBase::GetEarliestTime()
{
    CLockObjT<CSingleThreadMutexWrapper> guard(m_lock);
    CTimeValueWrapper earliest;
    return GetEarliestTime_l(earliest) == 0 ? earliest : CTimeValueWrapper::s_max;
}
