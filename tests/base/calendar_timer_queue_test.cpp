/*
 * Drives a CCalendarTimerQueue by hand, so that an expected time is a tick number and not a
 * reading of the clock. Delays above zero wait in a ring of slots, which TimerTick fires slot by
 * slot; zero delays wait for a message that the queue posts to its event queue. The test thread
 * plays both parts: it calls TimerTick itself and runs posted messages through RunPosted, while
 * RecordingHandler notes what fired. The last test hands both parts to a network thread with a
 * real timer.
 */
#include "base/calendar_timer_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "base/msg_queue_by_mutex.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_wrapper.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"

namespace {

const CTimeValueWrapper kZero = CTimeValueWrapper::s_zero;

CTimeValueWrapper Ms(int ms)
{
    CTimeValueWrapper value;
    value.SetByTotalMsec(ms);
    return value;
}

// Notes each firing's argument; `onTimeout` may act from inside the firing.
class RecordingHandler : public ITimerHandler
{
public:
    void OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID arg) override
    {
        // Noted before the callback runs, so a callback that looks at `args` finds its own firing
        // already counted.
        args.push_back(arg);
        if (onTimeout) {
            onTimeout(arg);
        }
    }

    std::vector<LPVOID> args;
    std::function<void(LPVOID)> onTimeout;
};

// Packs a small number into the pointer-sized argument to tell firings apart. The result is
// compared and never dereferenced; a number other than zero gives a non-null argument.
LPVOID Arg(int n)
{
    return reinterpret_cast<LPVOID>(static_cast<intptr_t>(n));
}

// The event queue of the tests: the test thread runs what was posted.
class EventQueue : public CMsgQueueByMutex
{
public:
    void RunPosted()
    {
        CMsgQueueBase::MsgsType msgs;
        DWORD remaining = 0;
        // Takes up to 16 messages a round until a pop reports something other than RV_OK, so
        // messages posted by a handler during the loop are run as well.
        while (PopPendingMsgsWithoutWait(msgs, 16, &remaining) == RV_OK) {
            ProcessMsgs(msgs);
            msgs.clear();
        }
    }
};

// The ticks (1-based) at which the handler fired within `ticks` ticks.
std::vector<int> FiringTicks(CCalendarTimerQueue& queue, RecordingHandler& handler, int ticks)
{
    // Compares the number of recorded firings before and after a tick, so earlier firings of the
    // handler don't count, and several firings within one tick give one entry.
    std::vector<int> fired;
    for (int tick = 1; tick <= ticks; ++tick) {
        const size_t before = handler.args.size();
        queue.TimerTick();
        if (handler.args.size() != before) {
            fired.push_back(tick);
        }
    }
    return fired;
}

}  // namespace

TEST(CalendarTimerQueueTest, DelaysBecomeWholeGranulesWithinTheRing)
{
    struct Case
    {
        DWORD granule;
        DWORD total;
        int ticksBefore;  // where the current slot stands when scheduling
        CTimeValueWrapper delay;
        int firingTick;
        size_t exceedErrors;
    };
    // A delay is rounded up to d granules and fires on tick d + 1, because the first tick fires
    // the slot that is current when scheduling: 25 ms at a granule of 10 is 3 granules, tick 4. A
    // delay too long for the ring is cut to the longest distance and logged: 1000 ms in the ring
    // of 11 becomes 10 granules, tick 11. The delay of 4294967 s and 306000 us is 2^32 + 10 ms;
    // wrapped to 32 bits it would pass for 10 ms and fire on tick 2.
    const Case cases[] = {
        // A granule below 10 ms is raised to 10; 100 / 10 - 1 slots is raised to a ring of 11.
        {5, 100, 0, Ms(30), 4, 0},
        {5, 100, 0, Ms(25), 4, 0},
        {5, 100, 0, Ms(1000), 11, 1},
        // From the last slot of the ring a distance of one lands in slot 0.
        {10, 100, 10, Ms(10), 2, 0},
        {50, 60000, 0, Ms(120), 4, 0},
        {50, 60000, 0, Ms(59900), 1199, 0},
        {50, 60000, 0, Ms(60000), 1200, 1},
        {50, 60000, 0, Ms(-1), 1200, 1},
        // Longer than 32 bits of milliseconds: still too long, not wrapped round.
        {50, 60000, 0, CTimeValueWrapper(4294967L, 306000), 1200, 1},
        // Under a millisecond: the next slot, never the one a tick is firing.
        {50, 60000, 0, CTimeValueWrapper(0L, 500), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.granule << "/" << c.total << " delay " << c.delay.GetSec() << "s "
                                        << c.delay.GetUsec() << "us");
        EventQueue events;
        CCalendarTimerQueue queue(c.granule, c.total, &events);
        // Moves the current slot before anything is scheduled: ten ticks in the ring of 11 leave
        // it at slot 10, so the next distance has to wrap.
        for (int i = 0; i < c.ticksBefore; ++i) {
            queue.TimerTick();
        }
        RecordingHandler handler;
        LogCapture log;
        ASSERT_EQ(RV_OK, queue.Schedule(&handler, Arg(1), c.delay, 1));
        EXPECT_EQ(c.exceedErrors, log.Count("exceed max interval. interval_s="));
        // The 30 ticks beyond the expected one show that a timer with a count of 1 doesn't fire
        // again; in the ring of 11 they pass its slot more than twice.
        EXPECT_EQ(std::vector<int>{c.firingTick}, FiringTicks(queue, handler, c.firingTick + 30));
    }
}

TEST(CalendarTimerQueueTest, PeriodicTimersFireTheirCountMeasuredFromTheFiringSlot)
{
    EventQueue events;
    CCalendarTimerQueue queue(10, 1000, &events);
    RecordingHandler counted;
    RecordingHandler endless;
    ASSERT_EQ(RV_OK, queue.Schedule(&counted, Arg(1), Ms(20), 3));
    ASSERT_EQ(RV_OK, queue.Schedule(&endless, Arg(2), Ms(30), 0));
    // 20 ms is 2 granules: the first firing is on tick 3, and the next ones are 2 ticks apart,
    // counted from the slot that fired. The count of 3 ends the timer after tick 7.
    EXPECT_EQ((std::vector<int>{3, 5, 7}), FiringTicks(queue, counted, 200));
    // The third firing used up the count and took the timer out of the queue, so there is nothing
    // left to cancel.
    EXPECT_EQ(RV_ERROR_NOT_FOUND, queue.Cancel(&counted));
    EXPECT_EQ(66u, endless.args.size());  // ticks 4, 7, ... 199
    // A count of 0 means no end, so this timer is still there after 66 firings and has to be
    // cancelled.
    EXPECT_EQ(RV_OK, queue.Cancel(&endless));
    EXPECT_EQ(std::vector<int>{}, FiringTicks(queue, endless, 200));
}

TEST(CalendarTimerQueueTest, SecondScheduleAddsATimerAndCancelTakesTheNewestFirst)
{
    EventQueue events;
    CCalendarTimerQueue queue(10, 1000, &events);
    RecordingHandler handler;
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, Arg(1), Ms(30), 0));
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, Arg(2), Ms(50), 0));
    // Takes away the 50 ms timer, the newer of the two. Had the older one gone instead, the
    // firings would be on tick 6 and carry Arg(2).
    EXPECT_EQ(RV_OK, queue.Cancel(&handler));
    EXPECT_EQ((std::vector<int>{4, 7, 10}), FiringTicks(queue, handler, 10));
    EXPECT_EQ((std::vector<LPVOID>{Arg(1), Arg(1), Arg(1)}), handler.args);

    // The older timer stays reachable: a handler that cancels as often as it
    // scheduled has no timer left behind.
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, Arg(2), Ms(50), 0));
    // Two timers are pending again, the 30 ms one from the start and the new one, so two cancels
    // succeed and the third finds nothing.
    EXPECT_EQ(RV_OK, queue.Cancel(&handler));
    EXPECT_EQ(RV_OK, queue.Cancel(&handler));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, queue.Cancel(&handler));
    EXPECT_EQ(std::vector<int>{}, FiringTicks(queue, handler, 200));

    EXPECT_EQ(RV_ERROR_INVALID_ARG, queue.Schedule(nullptr, nullptr, Ms(10), 1));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, queue.Cancel(nullptr));
}

TEST(CalendarTimerQueueTest, ZeroDelayTimersFireOnceFromOnePostedMessageNewestFirst)
{
    EventQueue events;
    CCalendarTimerQueue queue(10, 1000, &events);
    RecordingHandler first;
    RecordingHandler second;
    RecordingHandler cancelled;
    std::vector<LPVOID> order;
    // Both handlers write to one list, because their own `args` can't show which of them fired
    // first.
    first.onTimeout = second.onTimeout = [&](LPVOID arg) { order.push_back(arg); };
    LogCapture log;
    ASSERT_EQ(RV_OK, queue.Schedule(&first, Arg(1), kZero, 1));
    ASSERT_EQ(RV_OK, queue.Schedule(&cancelled, Arg(3), kZero, 1));
    // A zero-delay timer can't repeat: the count of 2 is logged and the timer still fires once.
    ASSERT_EQ(RV_OK, queue.Schedule(&second, Arg(2), kZero, 2));
    EXPECT_EQ(1u, log.Count("inCount == 1"));
    // Three schedules share one message. The first posts it, and the later timers join the batch
    // that is already waiting.
    EXPECT_EQ(1u, events.GetPendingCount());
    // Cancelling removes the timer from the batch but not the message, which still serves the
    // other two.
    EXPECT_EQ(RV_OK, queue.Cancel(&cancelled));

    queue.TimerTick();  // the ring has nothing of theirs
    EXPECT_TRUE(order.empty());
    events.RunPosted();
    EXPECT_EQ((std::vector<LPVOID>{Arg(2), Arg(1)}), order);
    EXPECT_TRUE(cancelled.args.empty());
    // The batch was emptied by the first run, so a second one adds no firing.
    events.RunPosted();
    EXPECT_EQ(2u, order.size());
}

TEST(CalendarTimerQueueTest, ZeroDelayHandlersActingOnTheirBatch)
{
    EventQueue events;
    CCalendarTimerQueue queue(10, 1000, &events);
    RecordingHandler thrower;
    RecordingHandler canceller;
    RecordingHandler victim;
    RecordingHandler again;
    // The exception has to be caught and logged for each handler, otherwise it would end the batch
    // and the three timers behind it would not get their turn.
    thrower.onTimeout = [](LPVOID) { throw std::runtime_error("handler failed"); };
    canceller.onTimeout = [&](LPVOID) { EXPECT_EQ(RV_OK, queue.Cancel(&victim)); };
    // Reschedules itself just for Arg(1), so the chain ends after the firing with Arg(2).
    again.onTimeout = [&](LPVOID arg) {
        if (arg == Arg(1)) {
            EXPECT_EQ(RV_OK, queue.Schedule(&again, Arg(2), kZero, 1));
        }
    };
    // Fired newest first: thrower, canceller, again, then victim, which is cancelled by then.
    ASSERT_EQ(RV_OK, queue.Schedule(&victim, nullptr, kZero, 1));
    ASSERT_EQ(RV_OK, queue.Schedule(&again, Arg(1), kZero, 1));
    ASSERT_EQ(RV_OK, queue.Schedule(&canceller, nullptr, kZero, 1));
    ASSERT_EQ(RV_OK, queue.Schedule(&thrower, nullptr, kZero, 1));
    LogCapture log;
    // Runs the batch directly instead of through `events`. The message posted by the first
    // Schedule is therefore still pending and is run by RunPosted below.
    EXPECT_EQ(RV_OK, queue.OnMsgHandled());
    EXPECT_EQ(1u, log.Count("wrong, handler="));
    EXPECT_EQ(1u, canceller.args.size());
    EXPECT_TRUE(victim.args.empty());
    // Scheduled from inside the batch: waits for the message it posted.
    EXPECT_EQ(std::vector<LPVOID>{Arg(1)}, again.args);
    events.RunPosted();
    EXPECT_EQ((std::vector<LPVOID>{Arg(1), Arg(2)}), again.args);
}

TEST(CalendarTimerQueueTest, RingHandlersActingOnThemselves)
{
    EventQueue events;
    CCalendarTimerQueue queue(10, 1000, &events);
    RecordingHandler last;
    RecordingHandler periodic;
    RecordingHandler rescheduling;
    int lastCancel = 0;
    int periodicCancel = 0;
    // A timer on its last firing has left the queue before its handler is called, so cancelling
    // itself gives RV_ERROR_NOT_FOUND.
    last.onTimeout = [&](LPVOID) { lastCancel = queue.Cancel(&last); };
    // A periodic timer is already in place for its next round when its handler is called, so the
    // handler can cancel it and this firing stays the last.
    periodic.onTimeout = [&](LPVOID) { periodicCancel = queue.Cancel(&periodic); };
    // Scheduling from inside a firing lands in a later slot, never the one being fired.
    rescheduling.onTimeout = [&](LPVOID) {
        // The current firing is already in `args`: the first and second firings schedule another,
        // the third does not. A delay of 100 us rounds up to one slot, hence ticks 2, 3 and 4.
        if (rescheduling.args.size() < 3) {
            queue.Schedule(&rescheduling, nullptr, CTimeValueWrapper(0L, 100), 1);
        }
    };
    ASSERT_EQ(RV_OK, queue.Schedule(&last, nullptr, Ms(10), 1));
    ASSERT_EQ(RV_OK, queue.Schedule(&periodic, nullptr, Ms(10), 0));
    ASSERT_EQ(RV_OK, queue.Schedule(&rescheduling, nullptr, Ms(10), 1));
    EXPECT_EQ((std::vector<int>{2, 3, 4}), FiringTicks(queue, rescheduling, 50));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, lastCancel);
    EXPECT_EQ(RV_OK, periodicCancel);
    EXPECT_EQ(1u, last.args.size());
    EXPECT_EQ(1u, periodic.args.size());
}

TEST(CalendarTimerQueueTest, RefusedPostLeavesNoTimerAndNothingFiresOnDestruction)
{
    // Declared outside the block so that it outlives the queue and can still show a firing made by
    // the queue's destructor.
    RecordingHandler handler;
    {
        EventQueue events;
        CCalendarTimerQueue queue(10, 1000, &events);
        // A stopped event queue refuses the post. Schedule passes the error on and takes its timer
        // back, as the failed Cancel confirms; otherwise the timer would wait for a message that
        // never comes. Ring timers need no post and are still accepted.
        events.Stop();
        EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, queue.Schedule(&handler, nullptr, kZero, 1));
        EXPECT_EQ(RV_ERROR_NOT_FOUND, queue.Cancel(&handler));
        // Left pending in the ring: freed with the queue, never fired.
        ASSERT_EQ(RV_OK, queue.Schedule(&handler, nullptr, Ms(10), 0));
        ASSERT_EQ(RV_OK, queue.Schedule(&handler, nullptr, Ms(500), 0));
    }
    EXPECT_TRUE(handler.args.empty());
}

// Driven the way an owner would: a network thread ticks it from a periodic
// timer and its own message queue runs the zero-delay timers.
TEST(CalendarTimerQueueTest, TicksFromANetworkThreadTimerFireOnThatThread)
{
    struct Ticker : CTimerWrapperSink
    {
        void OnTimer(CTimerWrapper*) override { calendar->TimerTick(); }
        CCalendarTimerQueue* calendar = nullptr;
    };
    class ThreadCheckingHandler : public ITimerHandler
    {
    public:
        void OnTimeout(const CTimeValueWrapper&, LPVOID arg) override
        {
            // Counts a mismatch instead of asserting here, so the test thread does the judging.
            // The counters are atomic because one thread writes them while the other polls them.
            offThread += pthread_equal(pthread_self(), thread) ? 0 : 1;
            // A non-null argument marks the ring timer and null the zero-delay one.
            ++(arg ? ringFirings : zeroDelayFirings);
        }
        OS_THREAD_ID thread = 0;
        std::atomic<int> offThread{0};
        std::atomic<int> ringFirings{0};
        std::atomic<int> zeroDelayFirings{0};
    };

    CThreadWrapper* network = CThreadManager::Instance()->GetDefaultNetworkThread();
    ASSERT_NE(nullptr, network);
    CCalendarTimerQueue calendar(10, 1000, network->GetMsgQueue());
    Ticker ticker;
    ticker.calendar = &calendar;
    CTimerWrapper tickTimer;
    ThreadCheckingHandler handler;
    // Set before anything is scheduled, so no firing can read the field while it is being written.
    handler.thread = network->GetId();
    // Scheduling is done on the network thread, the one that also ticks the calendar and runs its
    // messages.
    RunOnThread(network, [&] {
        tickTimer.Schedule(&ticker, Ms(10), 0);
        calendar.Schedule(&handler, Arg(1), Ms(30), 3);
        return calendar.Schedule(&handler, nullptr, kZero, 1);
    });
    EXPECT_TRUE(PumpMainUntil([&] { return handler.ringFirings == 3 && handler.zeroDelayFirings == 1; }));
    // The tick timer points to `ticker`, and through it to `calendar`, both locals of this test.
    // It has to be stopped on its own thread before they go out of scope.
    RunOnThread(network, [&] { return tickTimer.Cancel(); });
    EXPECT_EQ(0, handler.offThread);
}
