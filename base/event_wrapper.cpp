/*
 * Keeps an event as a flag and a waiter count under one mutex, with a condition to block on. Both
 * waits lock, then share Wait_l; Signal and Pulse take the same lock, so a waiter is counted
 * before either can look.
 */
#include "base/event_wrapper.h"

#include "base/time_value_wrapper.h"

CEventWrapper::CEventWrapper(unsigned char manualReset, unsigned char signaled, const char*)
    : m_condition(m_mutex), m_manual(manualReset != 0), m_signaled(signaled != 0)
{
}

int CEventWrapper::Wait()
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    return Wait_l(nullptr);
}

int CEventWrapper::TimedWait(const CTimeValueWrapper& timeout)
{
    CTimeValueWrapper limit = timeout;
    CLockObjT<CMutexWrapper> lock(m_mutex);
    return Wait_l(&limit);
}

int CEventWrapper::Wait_l(CTimeValueWrapper* timeout)
{
    if (m_signaled) {
        if (!m_manual) {
            m_signaled = false;
        }
        return 0;
    }
    ++m_waiters;
    const int rv = m_condition.Wait(timeout);
    --m_waiters;
    return rv;
}

int CEventWrapper::Signal()
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    if (m_manual) {
        m_signaled = true;
        m_condition.Broadcast();
    } else if (m_waiters > 0) {
        // The wake itself carries the signal. Setting the flag too would let a second Wait
        // through.
        m_condition.Signal();
    } else {
        m_signaled = true;
    }
    return 0;
}

int CEventWrapper::Pulse()
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    if (m_manual) {
        m_condition.Broadcast();
    } else {
        m_condition.Signal();
    }
    m_signaled = false;
    return 0;
}
