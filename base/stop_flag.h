// An object's owner thread and its started/stopped state; both are touched
// only by the owner thread, so nothing is locked.
#pragma once

#include <pthread.h>

class CEnsureSingleThread
{
public:
    CEnsureSingleThread() : m_threadId(pthread_self()) {}

    void Reset2CurrentThreadId() { m_threadId = pthread_self(); }
    void Reset2ThreadId(unsigned long id) { m_threadId = static_cast<pthread_t>(id); }
    // Kept as a marker at the call sites; it checks nothing.
    void EnsureSingleThread() const {}

private:
    pthread_t m_threadId;
};

class CStopFlag
{
public:
    CStopFlag() = default;

    void SetStartFlag();
    void SetStopFlag();
    bool IsFlagStopped() const
    {
        m_owner.EnsureSingleThread();
        return m_stoppedFlag;
    }

private:
    CEnsureSingleThread m_owner;
    bool m_stoppedFlag = true;
};
