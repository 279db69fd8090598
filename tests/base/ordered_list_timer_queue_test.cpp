/*
 * Drives COrderedListTimerQueue through its public calls: Schedule adds a timer, CheckExpire fires
 * the due ones and reports the wait for the next, and Cancel and GetEarliestTime change or inspect
 * what is left. Handler records each firing and can run a hook from inside its callback, which is
 * how the tests reach the queue while a pass is under way. TieQueue inserts nodes with a chosen
 * expiry where exact ties matter. The tests run on the real clock, so their sleeps and bounds
 * leave room for scheduling delays.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/ordered_list_timer_queue.h"
#include "base/tick.h"

namespace {

// A handler that records its firings and may act from inside OnTimeout.
class Handler : public ITimerHandler
{
public:
    explicit Handler(std::string name = "", std::vector<std::string>* journal = nullptr)
        : m_name(std::move(name)), m_journal(journal)
    {
    }
    void OnTimeout(const CTimeValueWrapper& now, LPVOID arg) override
    {
        // The records are updated before the hook runs, so a hook can read fired and already see
        // the current firing counted.
        ++fired;
        lastNow = now;
        lastArg = arg;
        if (m_journal) {
            m_journal->push_back(m_name);
        }
        if (onTimeout) {
            onTimeout();
        }
    }

    int fired = 0;
    CTimeValueWrapper lastNow;
    LPVOID lastArg = nullptr;
    std::function<void()> onTimeout;

private:
    std::string m_name;
    // Not owned. Several handlers share one journal so that their order of firing shows, and it
    // must outlive them.
    std::vector<std::string>* m_journal;
};

// Gives tests the node store, to build timers due at one instant.
class TieQueue : public COrderedListTimerQueue
{
public:
    // Schedule takes a delay from the current time, so two calls can't be relied on to give equal
    // expiries. This sets the absolute expiry directly, with a count of 1 for a single firing.
    void PushAt(ITimerHandler* handler, const CTimeValueWrapper& expiry)
    {
        CNode node(handler, nullptr);
        node.m_expiry = expiry;
        node.m_count = 1;
        PushNode_l(node);
    }
};

const CTimeValueWrapper kSecond(1L);

}  // namespace

TEST(OrderedListTimerQueueTest, ScheduleChecksItsArguments)
{
    struct Case
    {
        long usec;
        DWORD count;
        int expected;
    };
    // A count of 0 means repeat without end, which needs a positive delay: 1000us x0 is accepted,
    // while 0us x0 and -1000us x0 are refused. A zero delay with a count of 2 is refused too, as
    // there is no period to space the firings. A negative delay is accepted for a single shot.
    for (const Case& c : {Case{0, 1, RV_OK}, Case{0, 0, RV_ERROR_INVALID_ARG}, Case{0, 2, RV_ERROR_INVALID_ARG},
                          Case{-1000, 1, RV_OK}, Case{-1000, 0, RV_ERROR_INVALID_ARG}, Case{1000, 0, RV_OK}}) {
        // A fresh queue for each case keeps a timer left by the previous one from turning RV_OK
        // into RV_ERROR_FOUND.
        COrderedListTimerQueue queue;
        Handler handler;
        EXPECT_EQ(c.expected, queue.Schedule(&handler, nullptr, CTimeValueWrapper(0, c.usec), c.count))
            << c.usec << "us x" << c.count;
    }
    COrderedListTimerQueue queue;
    Handler handler;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, queue.Schedule(nullptr, nullptr, kSecond, 1));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, queue.Cancel(nullptr));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, queue.Cancel(&handler));
}

TEST(OrderedListTimerQueueTest, ZeroDelayOneShotFiresAtTheNextCheck)
{
    COrderedListTimerQueue queue;
    Handler handler;
    int arg = 0;
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, &arg, CTimeValueWrapper::s_zero, 1));
    CTimeValueWrapper next;
    EXPECT_EQ(1, queue.CheckExpire(&next));
    EXPECT_EQ(&arg, handler.lastArg);
    // s_max is the answer when no timer is left, so callers must not take it for a real wait.
    EXPECT_EQ(CTimeValueWrapper::s_max, next);
    EXPECT_EQ(0, queue.CheckExpire(nullptr));
}

TEST(OrderedListTimerQueueTest, ReportsTheTimeToTheNextTimer)
{
    COrderedListTimerQueue queue;
    Handler handler;
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, nullptr, CTimeValueWrapper(0, 250000), 1));
    CTimeValueWrapper next;
    EXPECT_EQ(0, queue.CheckExpire(&next));
    EXPECT_EQ(0, next.GetSec());
    // The wait is counted from the check, not from Schedule, so it may be a little under 250000us.
    // The lower bound allows 50ms to pass between the two calls.
    EXPECT_GT(next.GetUsec(), 200000);
    EXPECT_LE(next.GetUsec(), 250000);
}

TEST(OrderedListTimerQueueTest, RescheduleReplacesTheTimer)
{
    COrderedListTimerQueue queue;
    Handler handler;
    int second = 0;
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, nullptr, CTimeValueWrapper(3600L), 0));
    // RV_ERROR_FOUND is no refusal here: the handler's hourly timer is gone and the new one-shot
    // is in force, as the single firing with the new argument and the empty queue afterwards show.
    EXPECT_EQ(RV_ERROR_FOUND, queue.Schedule(&handler, &second, CTimeValueWrapper::s_zero, 1));
    EXPECT_EQ(1, queue.CheckExpire(nullptr));
    EXPECT_EQ(&second, handler.lastArg);
    EXPECT_EQ(CTimeValueWrapper::s_max, queue.GetEarliestTime());
}

TEST(OrderedListTimerQueueTest, TimersDueTogetherFireLastScheduledFirst)
{
    TieQueue queue;
    std::vector<std::string> journal;
    Handler a("a", &journal), b("b", &journal), c("c", &journal), early("early", &journal);
    const CTimeValueWrapper due = CTimeValueWrapper::GetTimeOfDay() - kSecond;
    // Among equal expiries the newest goes in front, so a, b, c come out as c, b, a. The early
    // timer is pushed third but fires first, because its expiry is a second before the others.
    queue.PushAt(&a, due);
    queue.PushAt(&b, due);
    queue.PushAt(&early, due - kSecond);
    queue.PushAt(&c, due);
    EXPECT_EQ(4, queue.CheckExpire(nullptr));
    EXPECT_EQ(std::vector<std::string>({"early", "c", "b", "a"}), journal);
}

TEST(OrderedListTimerQueueTest, CountedTimerFiresExactlyCountTimes)
{
    COrderedListTimerQueue queue;
    Handler handler;
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, nullptr, CTimeValueWrapper(0, 500000), 3));
    // The queue reports s_max once the third firing has used up the count, which ends the loop.
    // Checking about every 100ms against a period of 500ms gives each expiry a pass of its own, so
    // none are merged.
    while (queue.GetEarliestTime() != CTimeValueWrapper::s_max) {
        Sleep(100);
        queue.CheckExpire(nullptr);
    }
    EXPECT_EQ(3, handler.fired);
}

TEST(OrderedListTimerQueueTest, StalledPeriodicTimerFiresOnceAndKeepsItsPhase)
{
    COrderedListTimerQueue queue;
    Handler handler;
    ASSERT_EQ(RV_OK, queue.Schedule(&handler, nullptr, kSecond, 0));
    const CTimeValueWrapper first = queue.GetEarliestTime();
    // With expiries at 1s, 2s and 3s after scheduling, a check at 3.5s fires once for all three
    // and moves the timer on to 4s, so next - first is 3s.
    Sleep(3500);  // the thread is busy through three periods
    EXPECT_EQ(1, queue.CheckExpire(nullptr));
    EXPECT_EQ(1, handler.fired);
    // The first expiry of the old series after the pass started: whole
    // periods on from the first, and at most one period after the pass.
    const CTimeValueWrapper next = queue.GetEarliestTime();
    EXPECT_GT(next, handler.lastNow);
    EXPECT_LE(next - handler.lastNow, kSecond);
    // A zero microsecond part shows that the new expiry was stepped on in whole periods from the
    // first one, not counted from the late pass. The seconds are only bounded from below because
    // the sleep may overrun.
    EXPECT_EQ(0, (next - first).GetUsec());
    EXPECT_GE((next - first).GetSec(), 3);
}

TEST(OrderedListTimerQueueTest, HandlersMayCancelAndRescheduleFromTheirCallback)
{
    COrderedListTimerQueue queue;
    Handler periodic, last, renewed;
    int cancelPeriodic = -1;
    int cancelLast = -1;
    int renew = -1;
    periodic.onTimeout = [&] { cancelPeriodic = queue.Cancel(&periodic); };
    last.onTimeout = [&] { cancelLast = queue.Cancel(&last); };
    renewed.onTimeout = [&] {
        // Renews once only. Without this condition each firing would schedule another, and the
        // queue would not be empty at the end.
        if (renewed.fired == 1) {
            renew = queue.Schedule(&renewed, nullptr, CTimeValueWrapper::s_zero, 1);
        }
    };
    // An endless timer needs a positive delay, so this uses one microsecond, which the sleep below
    // makes due.
    const CTimeValueWrapper tiny(0, 1);
    ASSERT_EQ(RV_OK, queue.Schedule(&periodic, nullptr, tiny, 0));
    ASSERT_EQ(RV_OK, queue.Schedule(&last, nullptr, CTimeValueWrapper::s_zero, 1));
    ASSERT_EQ(RV_OK, queue.Schedule(&renewed, nullptr, CTimeValueWrapper::s_zero, 1));
    Sleep(2);
    EXPECT_EQ(3, queue.CheckExpire(nullptr));
    EXPECT_EQ(RV_OK, cancelPeriodic);
    // A one-shot has already left the queue when its callback runs, so there is nothing to cancel.
    // The periodic timer can still be cancelled from its own callback, and then does not come
    // back.
    EXPECT_EQ(RV_ERROR_NOT_FOUND, cancelLast);
    EXPECT_EQ(RV_OK, renew);
    // The renewed one-shot is due after the pass started: it waits for the next pass.
    Sleep(2);
    EXPECT_EQ(1, queue.CheckExpire(nullptr));
    EXPECT_EQ(2, renewed.fired);
    EXPECT_EQ(1, periodic.fired);
    EXPECT_EQ(CTimeValueWrapper::s_max, queue.GetEarliestTime());
}

TEST(OrderedListTimerQueueTest, CancelledDueTimerDoesNotFireInTheSamePass)
{
    TieQueue queue;
    Handler first, second;
    first.onTimeout = [&] { queue.Cancel(&second); };
    const CTimeValueWrapper due = CTimeValueWrapper::GetTimeOfDay() - kSecond;
    // Ties fire newest first, so second must be pushed before first. In the other order second
    // would fire before the hook could cancel it.
    queue.PushAt(&second, due);
    queue.PushAt(&first, due);
    EXPECT_EQ(1, queue.CheckExpire(nullptr));
    EXPECT_EQ(0, second.fired);
}

TEST(OrderedListTimerQueueTest, OneShotHandlerMayDeleteItself)
{
    COrderedListTimerQueue queue;
    bool deleted = false;
    struct SelfDeleting : ITimerHandler
    {
        explicit SelfDeleting(bool& flag) : deleted(flag) {}
        ~SelfDeleting() override { deleted = true; }
        // The handler is gone when this returns, so the queue must not touch a one-shot's handler
        // after its callback.
        void OnTimeout(const CTimeValueWrapper&, LPVOID) override { delete this; }
        bool& deleted;
    };
    ASSERT_EQ(RV_OK, queue.Schedule(new SelfDeleting(deleted), nullptr, CTimeValueWrapper::s_zero, 1));
    EXPECT_EQ(1, queue.CheckExpire(nullptr));
    EXPECT_TRUE(deleted);
}
