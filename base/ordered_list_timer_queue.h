#pragma once

#include <list>

#include "base/timer_queue_base.h"

// Timer queue over a list sorted by expiry: finding and firing the next timer
// is constant-time, scheduling and cancelling linear in the thread's timers.
// Among timers due at the same instant the one scheduled last fires first.
class COrderedListTimerQueue : public CTimerQueueBase
{
public:
    COrderedListTimerQueue() = default;
    COrderedListTimerQueue(const COrderedListTimerQueue&) = delete;
    COrderedListTimerQueue& operator=(const COrderedListTimerQueue&) = delete;

protected:
    int PushNode_l(const CNode& node) override;
    int EraseNode_l(ITimerHandler* handler) override;
    int RePushNode_l(const CNode& node) override;
    int PopFirstNode_l(CNode& outNode) override;
    int GetEarliestTime_l(CTimeValueWrapper& outTime) const override;

private:
    std::list<CNode> m_nodes;
};
