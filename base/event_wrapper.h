// An event with manual or automatic reset over its own mutex and condition.
#pragma once

#include "base/condition_var_wrapper.h"
#include "base/mutex_wrapper.h"

class CTimeValueWrapper;

class CEventWrapper
{
public:
    // manualReset 1: stays signalled until Pulse; 0: one Wait consumes it.
    // The name is accepted for callers' sake and not used.
    CEventWrapper(unsigned char manualReset = 0, unsigned char signaled = 0, const char* name = nullptr);
    ~CEventWrapper() = default;
    CEventWrapper(const CEventWrapper&) = delete;
    CEventWrapper& operator=(const CEventWrapper&) = delete;

    int Wait();
    int TimedWait(const CTimeValueWrapper& timeout);
    int Signal();
    int Pulse();
    // Kept for callers; leaves the state alone.
    int Reset() { return 0; }

private:
    int Wait_l(CTimeValueWrapper* timeout);

    CMutexWrapper m_mutex;
    CConditionVarWrapper m_condition;
    bool m_manual;
    bool m_signaled;
    int m_waiters = 0;
};
