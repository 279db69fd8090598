// A condition variable bound for life to one CMutexWrapper; timed waits are
// measured on the monotonic clock.
#pragma once

#include <pthread.h>

#include "base/mutex_wrapper.h"
#include "base/types.h"

class CTimeValueWrapper;

class CConditionVarWrapper
{
public:
    explicit CConditionVarWrapper(CMutexWrapper& mutex);
    ~CConditionVarWrapper();
    CConditionVarWrapper(const CConditionVarWrapper&) = delete;
    CConditionVarWrapper& operator=(const CConditionVarWrapper&) = delete;

    int Signal();
    int Broadcast();
    // The caller holds the bound mutex. A null time-out waits without limit.
    // One wake-up returns: the caller re-checks its own state.
    int Wait(CTimeValueWrapper* timeout);

private:
    CMutexWrapper& m_mutex;
    pthread_cond_t m_condition;
};
