/*
 * Keeps timers in a ring of chains and moves one slot on per tick, so a tick handles just the
 * timers due in that slot. Schedule puts a delayed timer into the ring through InsertUnique_i and
 * a zero-delay one on a list that OnMsgHandled empties. A timer in the ring also has an entry in
 * m_handlers, which leads Cancel straight to its slot, so chain and map have to change together.
 * TimerTick puts a repeating timer back until its count runs out.
 */
#include "base/calendar_timer_queue.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <new>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"

namespace {
const DWORD kMinGranuleMs = 10;
const DWORD kMinMaxSlotNumber = 10;
// What a count of 0 ("without end") turns into.
const DWORD kEndlessCount = std::numeric_limits<DWORD>::max();
}  // namespace

CCalendarTimerQueue::CCalendarTimerQueue(DWORD inInterval, DWORD inTotal, IMsgQueue* inEq)
    : m_interval(inInterval), m_eventQueue(inEq)
{
    RV_ASSERT(m_interval >= kMinGranuleMs);
    m_interval = std::max(m_interval, kMinGranuleMs);
    // A granule of 10 and a span of 1000 give 1000 / 10 - 1 = 99 as the last index, so 100 slots;
    // a span of 50 gives 4, raised to 10, so 11 slots. The test keeps a short span from wrapping
    // below 0.
    const DWORD lastSlot = inTotal >= m_interval ? inTotal / m_interval - 1 : 0;
    m_maxSlotNumber = std::max(lastSlot, kMinMaxSlotNumber);
    m_slots.assign(m_maxSlotNumber + 1, nullptr);
    RV_ASSERT(inEq);
}

CCalendarTimerQueue::~CCalendarTimerQueue()
{
    DeleteChain_i(m_zeroDelay);
    DeleteChain_i(m_zeroDelayFiring);
    for (SlotType* chain : m_slots) {
        DeleteChain_i(chain);
    }
}

int CCalendarTimerQueue::Schedule(ITimerHandler* inEh, LPVOID inArg, const CTimeValueWrapper& inInterval,
                                  DWORD inCount)
{
    RV_ASSERT_RETURN(inEh, RV_ERROR_INVALID_ARG);
    SlotType* slot = NewSlot_i(ValueType(inEh, inArg, inInterval, inCount == 0 ? kEndlessCount : inCount));
    if (!slot) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    if (inInterval != CTimeValueWrapper::s_zero) {
        InsertUnique_i(inInterval, slot);
        return RV_OK;
    }
    // A zero-delay timer fires once, whatever its count.
    RV_ASSERT(inCount == 1);
    // Only a timer that finds the list empty posts a message. If Cancel empties the list while
    // that message waits, the next timer posts another; the first to run takes the whole list and
    // the later one may find nothing.
    const bool wasEmpty = m_zeroDelay == nullptr;
    slot->m_pNext = m_zeroDelay;
    m_zeroDelay = slot;
    if (!wasEmpty) {
        return RV_OK;  // the message posted for the first one fires this one too
    }
    const int rv = m_eventQueue ? m_eventQueue->Post(this, IMsgQueue::MP_NORMAL) : RV_ERROR_NULL_POINTER;
    if (RV_FAILED(rv)) {
        // The list was empty before, so it is empty again and the next zero-delay timer tries a
        // new post.
        m_zeroDelay = slot->m_pNext;
        DeleteSlot_i(slot);
    }
    return rv;
}

int CCalendarTimerQueue::Cancel(ITimerHandler* inEh)
{
    RV_ASSERT_RETURN(inEh, RV_ERROR_INVALID_ARG);
    auto range = m_handlers.equal_range(inEh);
    if (range.first != range.second) {
        // Equal keys stay in insertion order, so this is the latest entry added for the handler; a
        // repeating timer gets a new entry at each firing. Chains grow at the head, so the search
        // of that slot meets the latest timer first.
        auto newest = std::prev(range.second);
        SlotType* slot = RemoveUniqueSlot_i(m_slots[newest->second], inEh);
        RV_ASSERT(slot);
        m_handlers.erase(newest);
        DeleteSlot_i(slot);
        return RV_OK;
    }
    for (SlotType** chain : {&m_zeroDelay, &m_zeroDelayFiring}) {
        if (SlotType* slot = RemoveUniqueSlot_i(*chain, inEh)) {
            DeleteSlot_i(slot);
            return RV_OK;
        }
    }
    return RV_ERROR_NOT_FOUND;
}

LONGLONG CCalendarTimerQueue::TimerTick()
{
    const CTimeValueWrapper now = CTimeValueWrapper::GetTimeOfDay();
    // Handlers may cancel or add timers of this slot: take one at a time.
    while (SlotType* slot = m_slots[m_currentSlot]) {
        m_slots[m_currentSlot] = slot->m_pNext;
        slot->m_pNext = nullptr;
        ITimerHandler* handler = slot->m_value.m_handler;
        LPVOID arg = slot->m_value.m_arg;
        // The map must forget this firing before the handler runs, or a Cancel from it would look
        // for a timer that is no longer chained.
        const size_t eraseResult = RemoveUniqueHandler_i(handler, m_currentSlot);
        RV_ASSERT(eraseResult == 1);
        if (--slot->m_value.m_count == 0) {
            DeleteSlot_i(slot);
        } else {
            // Put back before the handler is called, so that the handler can cancel its own next
            // firing.
            InsertUnique_i(slot->m_value.m_interval, slot);
        }
        handler->OnTimeout(now, arg);
    }
    m_currentSlot = m_currentSlot == m_maxSlotNumber ? 0 : m_currentSlot + 1;
    return (CTimeValueWrapper::GetTimeOfDay() - now).GetTotalInMsec();
}

int CCalendarTimerQueue::OnMsgHandled()
{
    const CTimeValueWrapper now = CTimeValueWrapper::GetTimeOfDay();
    // Timers scheduled from here on wait for the next message.
    m_zeroDelayFiring = m_zeroDelay;
    m_zeroDelay = nullptr;
    while (SlotType* slot = m_zeroDelayFiring) {
        m_zeroDelayFiring = slot->m_pNext;
        ITimerHandler* handler = slot->m_value.m_handler;
        LPVOID arg = slot->m_value.m_arg;
        // The slot is gone before the handler runs, hence the copies above.
        DeleteSlot_i(slot);
        try {
            handler->OnTimeout(now, arg);
        } catch (...) {
            RV_LOG_WARN_THIS("wrong, handler=" << static_cast<const void*>(handler));
        }
    }
    return RV_OK;
}

CCalendarTimerQueue::SlotType* CCalendarTimerQueue::NewSlot_i(const ValueType& inValue)
{
    return new (std::nothrow) SlotType(inValue);
}

void CCalendarTimerQueue::DeleteSlot_i(SlotType* inSlot)
{
    delete inSlot;
}

void CCalendarTimerQueue::DeleteChain_i(SlotType* inChain)
{
    while (inChain) {
        SlotType* next = inChain->m_pNext;
        DeleteSlot_i(inChain);
        inChain = next;
    }
}

void CCalendarTimerQueue::InsertUnique_i(const CTimeValueWrapper& inInterval, SlotType* inInsert)
{
    RV_ASSERT_RETURN_VOID(inInsert);
    // Whole granules, rounded up, counted in 64 bits so that no long delay
    // wraps round to a short one; a negative delay counts as too long.
    uint64_t slotDistance = std::numeric_limits<uint64_t>::max();
    if (inInterval >= CTimeValueWrapper::s_zero) {
        const uint64_t ms = static_cast<uint64_t>(inInterval.GetTotalInMsec());
        slotDistance = ms / m_interval + (ms % m_interval != 0 ? 1 : 0);
    }
    if (slotDistance >= m_maxSlotNumber) {
        RV_LOG_ERROR_THIS("exceed max interval. interval_s=" << inInterval.GetSec() << ", interval_us="
                                                             << inInterval.GetUsec() << ", slotDistance="
                                                             << static_cast<unsigned long long>(slotDistance)
                                                             << ", m_maxSlotNumber=" << m_maxSlotNumber);
        RV_ASSERT(FALSE);
        // In a ring of m_maxSlotNumber + 1 slots this is the farthest distance that does not come
        // round to the current slot.
        slotDistance = m_maxSlotNumber;
    }
    // Never the current slot: a tick that is firing it would fire this again at once.
    slotDistance = std::max<uint64_t>(slotDistance, 1);
    // With 100 slots, a granule of 10 and slot 98 current, a delay of 25 ms is 3 granules and
    // lands in (98 + 3) % 100 = 1.
    const DWORD slotIndex = static_cast<DWORD>((m_currentSlot + slotDistance) % (m_maxSlotNumber + 1));
    inInsert->m_pNext = m_slots[slotIndex];
    m_slots[slotIndex] = inInsert;
    m_handlers.emplace(inInsert->m_value.m_handler, slotIndex);
}

size_t CCalendarTimerQueue::RemoveUniqueHandler_i(const HandlerType& inEh, DWORD inSlotIndex)
{
    auto range = m_handlers.equal_range(inEh);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == inSlotIndex) {
            m_handlers.erase(it);
            return 1;
        }
    }
    return 0;
}

CCalendarTimerQueue::SlotType* CCalendarTimerQueue::RemoveUniqueSlot_i(SlotType*& inChain, const HandlerType& inEh)
{
    // link points at the pointer that leads to the slot, so the head and a later slot are unlinked
    // the same way.
    for (SlotType** link = &inChain; *link; link = &(*link)->m_pNext) {
        SlotType* slot = *link;
        if (slot->m_value.m_handler == inEh) {
            *link = slot->m_pNext;
            slot->m_pNext = nullptr;
            return slot;
        }
    }
    return nullptr;
}
