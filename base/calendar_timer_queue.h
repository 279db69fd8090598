#pragma once

#include <map>
#include <vector>

#include "base/msg.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"

class IMsgQueue;

// One link of a calendar chain: the next timer of the same slot (or of the
// zero-delay list) and the timer itself.
template <class ValueType>
struct CCalendarTimerQueueSlotT
{
    explicit CCalendarTimerQueueSlotT(const ValueType& value) : m_value(value) {}

    CCalendarTimerQueueSlotT* m_pNext = nullptr;
    ValueType m_value;
};

// Many timers of coarse resolution: a ring of slots, each one granule of
// m_interval milliseconds. The owner calls TimerTick once per granule; a tick
// fires the timers of the current slot and moves on to the next. Delays are
// rounded up to whole granules and limited to the ring's span. Zero-delay
// timers skip the ring: the queue posts itself to the event queue and fires
// them when that message runs.
// Unlike the ordered list, scheduling a handler that has a timer adds a
// second one; Cancel removes the newest. There is no lock: Schedule, Cancel,
// TimerTick and the event queue's messages all run on the owner thread. The
// queue outlives every message of it still waiting in the event queue.
class CCalendarTimerQueue : public ITimerQueue, public IMsg
{
public:
    typedef ITimerHandler* HandlerType;

    struct ValueType
    {
        ValueType(ITimerHandler* handler, LPVOID arg, const CTimeValueWrapper& interval, DWORD count)
            : m_handler(handler), m_arg(arg), m_interval(interval), m_count(count)
        {
        }

        ITimerHandler* m_handler;
        LPVOID m_arg;
        CTimeValueWrapper m_interval;  // the period, and the first delay
        DWORD m_count;                 // firings left
    };
    typedef CCalendarTimerQueueSlotT<ValueType> SlotType;

    // Granule and span in milliseconds; the queue does not own `inEq`.
    CCalendarTimerQueue(DWORD inInterval, DWORD inTotal, IMsgQueue* inEq);
    ~CCalendarTimerQueue() override;
    CCalendarTimerQueue(const CCalendarTimerQueue&) = delete;
    CCalendarTimerQueue& operator=(const CCalendarTimerQueue&) = delete;

    // 0; 10008 for no handler; 10007 when no slot can be had; the event
    // queue's refusal for a zero-delay timer. `inCount` 0 means 4294967295.
    int Schedule(ITimerHandler* inEh, LPVOID inArg, const CTimeValueWrapper& inInterval, DWORD inCount) override;
    // Removes the handler's newest timer: 0; 10008 for no handler; 10011 when it has none.
    int Cancel(ITimerHandler* inEh) override;

    // Fires the current slot and moves on; returns the milliseconds it took.
    LONGLONG TimerTick();

    // The event queue runs this: fires the pending zero-delay timers.
    int OnMsgHandled() override;
    // The queue is not the event queue's to delete.
    void OnDestory() override {}

private:
    SlotType* NewSlot_i(const ValueType& inValue);
    void DeleteSlot_i(SlotType* inSlot);
    void DeleteChain_i(SlotType* inChain);
    void InsertUnique_i(const CTimeValueWrapper& inInterval, SlotType* inInsert);
    // Forgets one timer of the handler held in that slot: its erase count.
    size_t RemoveUniqueHandler_i(const HandlerType& inEh, DWORD inSlotIndex);
    // Unlinks and returns the chain's first timer of the handler, or null.
    static SlotType* RemoveUniqueSlot_i(SlotType*& inChain, const HandlerType& inEh);

    DWORD m_interval;
    std::vector<SlotType*> m_slots;  // m_maxSlotNumber + 1 chains
    DWORD m_maxSlotNumber;
    DWORD m_currentSlot = 0;
    IMsgQueue* m_eventQueue;
    SlotType* m_zeroDelay = nullptr;  // newest first
    // The zero-delay timers of the message running now, so that a handler
    // can still cancel one that has not fired yet.
    SlotType* m_zeroDelayFiring = nullptr;
    // The ring slot of every timer of each handler, oldest first.
    std::multimap<HandlerType, DWORD> m_handlers;
};
