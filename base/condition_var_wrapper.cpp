/*
 * Pairs a pthread condition variable with a mutex it only refers to, and turns pthread results
 * into RV codes. Wait needs that mutex locked by the caller: pthread gives it up during the sleep
 * and holds it again on return.
 */
#include "base/condition_var_wrapper.h"

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/time_value_wrapper.h"

CConditionVarWrapper::CConditionVarWrapper(CMutexWrapper& mutex) : m_mutex(mutex)
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Deadlines given to pthread_cond_timedwait are then read on this clock, which setting the
    // wall clock does not move.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    const int rv = pthread_cond_init(&m_condition, &attr);
    pthread_condattr_destroy(&attr);
    if (rv != 0) {
        RV_LOG_ERROR("CConditionVarWrapper::CConditionVarWrapper, pthread_cond_init() failed! err=" << rv);
        RV_ASSERT(FALSE);
    }
}

CConditionVarWrapper::~CConditionVarWrapper()
{
    const int rv = pthread_cond_destroy(&m_condition);
    if (rv != 0) {
        RV_LOG_ERROR("CConditionVarWrapper::~CConditionVarWrapper, pthread_cond_destroy() failed! err=" << rv);
    }
}

int CConditionVarWrapper::Signal()
{
    const int rv = pthread_cond_signal(&m_condition);
    if (rv != 0) {
        RV_LOG_ERROR("CConditionVarWrapper::Signal, pthread_cond_signal() failed! err=" << rv);
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CConditionVarWrapper::Broadcast()
{
    const int rv = pthread_cond_broadcast(&m_condition);
    if (rv != 0) {
        RV_LOG_ERROR("CConditionVarWrapper::Broadcast, pthread_cond_broadcast() failed! err=" << rv);
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CConditionVarWrapper::Wait(CTimeValueWrapper* timeout)
{
    if (timeout == nullptr) {
        const int rv = pthread_cond_wait(&m_condition, m_mutex.GetMutex());
        if (rv != 0) {
            RV_LOG_ERROR("CConditionVarWrapper::Wait, pthread_cond_wait() failed! err=" << rv);
            return RV_ERROR_FAILURE;
        }
        return RV_OK;
    }
    // pthread_cond_timedwait takes a point in time, not a length, so the time-out is added to now.
    // A deadline of 7 s and 500000 us becomes tv_sec 7 and tv_nsec 500000000.
    const CTimeValueWrapper deadline = CTimeValueWrapper::GetTimeOfDay() + *timeout;
    timespec until{};
    until.tv_sec = deadline.GetSec();
    until.tv_nsec = static_cast<long>(deadline.GetUsec()) * 1000;
    const int rv = pthread_cond_timedwait(&m_condition, m_mutex.GetMutex(), &until);
    // A wake-up may come without a signal, so RV_OK does not prove that anything changed; the
    // caller has to look at its own state again.
    if (rv == 0 || rv == EINTR) {
        return RV_OK;
    }
    if (rv == ETIMEDOUT) {
        return RV_ERROR_TIMEOUT;
    }
    RV_LOG_ERROR("CConditionVarWrapper::Wait, pthread_cond_timedwait() failed! err=" << rv
                                                                                     << ", reason=" << strerror(rv));
    return RV_ERROR_FAILURE;
}
