#pragma once

#include "base/mutex_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"

// Scheduling and firing over a sorted node store that subclasses supply.
// A queue belongs to its thread: Schedule, Cancel and CheckExpire run there,
// and handlers run there outside the queue's lock.
class CTimerQueueBase : public ITimerQueue
{
public:
    struct CNode
    {
        CNode(ITimerHandler* handler = nullptr, LPVOID arg = nullptr) : m_handler(handler), m_arg(arg) {}

        ITimerHandler* m_handler;
        LPVOID m_arg;
        CTimeValueWrapper m_expiry;
        CTimeValueWrapper m_interval;
        int m_count = 0;  // firings left; -1 without end
    };

    int Schedule(ITimerHandler* inTh, LPVOID inArg, const CTimeValueWrapper& inInterval, DWORD inCount) override;
    int Cancel(ITimerHandler* inTh) override;

    // Fires every due timer and returns how many fired. `outTimeToNext`, when
    // given, receives the time from the pass's start to the next expiry, or
    // CTimeValueWrapper::s_max when no timer is left.
    int CheckExpire(CTimeValueWrapper* outTimeToNext);
    CTimeValueWrapper GetEarliestTime();

protected:
    // 0 for a new handler, 1 when the handler's node was replaced.
    virtual int PushNode_l(const CNode& node) = 0;
    // 0, or 1 when the handler has no node.
    virtual int EraseNode_l(ITimerHandler* handler) = 0;
    virtual int RePushNode_l(const CNode& node) = 0;
    // 0, or -1 when empty.
    virtual int PopFirstNode_l(CNode& outNode) = 0;
    virtual int GetEarliestTime_l(CTimeValueWrapper& outTime) const = 0;

    CSingleThreadMutexWrapper m_lock;
};
