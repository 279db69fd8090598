/*
 * Drives CTimerWrapper through scheduling, firing, cancelling, resetting and destruction from
 * inside its own callback. Each test hands a Sink to Schedule; timers scheduled on the test's own
 * thread fire while PumpMainUntil runs, and those of other threads are set up through RunOnThread.
 * A wrapper becomes bound to the thread that schedules it, so Schedule from another thread is
 * refused until Reset has been called. Tests that create a thread stop and join it before Destory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_wrapper.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"

namespace {

// Counts the firings, then runs the test's own action if one is set.
class Sink : public CTimerWrapperSink
{
public:
    void OnTimer(CTimerWrapper* timer) override
    {
        // The state is read before onTimer runs, because that action may cancel or even delete the
        // timer. Nothing here touches the pointer afterwards.
        scheduledInCallback = timer->IsScheduled();
        ++fired;
        if (onTimer) {
            onTimer(timer);
        }
    }
    // Atomic because a timer can fire on another thread while the test polls the count.
    std::atomic<int> fired{0};
    std::atomic<bool> scheduledInCallback{false};
    std::function<void(CTimerWrapper*)> onTimer;
};

const CTimeValueWrapper kMs20(0, 20000);

// Makes a joinable thread that accepts timers. The TRUE matters: a thread created with FALSE has
// no timer queue and refuses Schedule. The pointer starts as null, so callers can check it for a
// failed creation.
CThreadWrapper* TimerThread()
{
    CThreadWrapper* thread = nullptr;
    CThreadManager::Instance()->CreateTaskThread(thread, TRUE, CThreadManager::TF_JOINABLE, -1);
    return thread;
}

// Join waits for the stopped thread to end, so Destory comes only after its loop has finished.
void EndThread(CThreadWrapper* thread)
{
    thread->Stop(nullptr);
    thread->Join(0);
    thread->Destory(0);
}

}  // namespace

TEST(TimerWrapperTest, OneShotFiresOnceAndIsNoLongerScheduled)
{
    CTimerWrapper timer;
    Sink sink;
    // With a zero interval and a count of 1 the timer fires once the loop is pumped, and it
    // already counts as unscheduled inside that callback.
    ASSERT_EQ(RV_OK, timer.Schedule(&sink, CTimeValueWrapper::s_zero, 1));
    EXPECT_TRUE(timer.IsScheduled());
    EXPECT_TRUE(PumpMainUntil([&] { return sink.fired == 1; }));
    EXPECT_FALSE(sink.scheduledInCallback);
    EXPECT_FALSE(timer.IsScheduled());
}

TEST(TimerWrapperTest, CountedTimerStaysScheduledUntilItsLastFiring)
{
    CTimerWrapper timer;
    Sink sink;
    std::vector<bool> scheduled;
    sink.onTimer = [&](CTimerWrapper* t) { scheduled.push_back(t->IsScheduled()); };
    ASSERT_EQ(RV_OK, timer.Schedule(&sink, kMs20, 2));
    EXPECT_TRUE(PumpMainUntil([&] { return sink.fired == 2; }));
    // Of two firings the first still sees the timer scheduled and the last does not, so the state
    // changes before the sink is called.
    EXPECT_EQ(std::vector<bool>({true, false}), scheduled);
}

TEST(TimerWrapperTest, SecondScheduleReplacesTheFirst)
{
    CTimerWrapper timer;
    Sink first, second;
    // Count 0 repeats without end, but the first firing is an hour away, so this timer stays
    // pending until the second Schedule replaces it.
    ASSERT_EQ(RV_OK, timer.Schedule(&first, CTimeValueWrapper(3600L), 0));
    EXPECT_EQ(RV_OK, timer.Schedule(&second, CTimeValueWrapper::s_zero, 1));
    EXPECT_TRUE(PumpMainUntil([&] { return second.fired == 1; }));
    EXPECT_FALSE(timer.IsScheduled());
    EXPECT_EQ(0, first.fired);
}

TEST(TimerWrapperTest, SinkMayCancelOrDestroyTheWrapperInOnTimer)
{
    CTimerWrapper periodic;
    Sink cancelling;
    int cancelResult = -1;
    cancelling.onTimer = [&](CTimerWrapper* t) { cancelResult = t->Cancel(); };
    // Left alone, this timer would fire every 20 ms, so a count that stays at 1 proves that the
    // cancel worked.
    ASSERT_EQ(RV_OK, periodic.Schedule(&cancelling, kMs20, 0));

    auto* doomed = new CTimerWrapper();
    Sink destroying;
    destroying.onTimer = [](CTimerWrapper* t) { delete t; };
    ASSERT_EQ(RV_OK, doomed->Schedule(&destroying, kMs20, 0));

    EXPECT_TRUE(PumpMainUntil([&] { return cancelling.fired == 1 && destroying.fired == 1; }));
    EXPECT_EQ(RV_OK, cancelResult);
    // Neither fires again: one was cancelled, the other is gone.
    PumpMainUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(1, cancelling.fired);
    EXPECT_EQ(1, destroying.fired);
}

TEST(TimerWrapperTest, ScheduleBelongsToTheBoundThread)
{
    CTimerWrapper timer;
    Sink sink;
    // Binds the wrapper to this thread and leaves a timer pending, so that the Schedule below has
    // something to cancel first.
    ASSERT_EQ(RV_OK, timer.Schedule(&sink, CTimeValueWrapper(3600L), 0));
    LogCapture log;
    int rv = 0;
    // Joining at once means rv is written before the test reads it.
    std::thread([&] { rv = timer.Schedule(&sink, kMs20, 1); }).join();
    EXPECT_EQ(RV_ERROR_FAILURE, rv);
    // The foreign cancel of the pending timer warns, then the schedule is refused.
    EXPECT_EQ(1u, log.Count(", current thread="));
    EXPECT_EQ(2u, log.Count("thread not match! open threadid="));
    // The old timer is dropped although the new one was refused, so the wrapper ends with none.
    EXPECT_FALSE(timer.IsScheduled());
    EXPECT_EQ(RV_OK, timer.Cancel());
}

TEST(TimerWrapperTest, ThreadWithoutTimerQueueRefusesEveryTime)
{
    CThreadWrapper* task = nullptr;
    ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateTaskThread(task, FALSE, CThreadManager::TF_JOINABLE, -1));
    CTimerWrapper timer;
    Sink sink;
    LogCapture log;
    EXPECT_EQ(RV_ERROR_NULL_POINTER, RunOnThread(task, [&] { return timer.Schedule(&sink, kMs20, 1); }));
    // The second attempt must fail and log just like the first, so a refused Schedule leaves
    // nothing behind that alters the next one.
    EXPECT_EQ(RV_ERROR_NULL_POINTER, RunOnThread(task, [&] { return timer.Schedule(&sink, kMs20, 1); }));
    EXPECT_EQ(2u, log.Count("timerQueue is null!"));
    EndThread(task);
}

TEST(TimerWrapperTest, CancelOfAStoppedThreadsTimerIsRefused)
{
    CThreadWrapper* thread = TimerThread();
    ASSERT_NE(nullptr, thread);
    CTimerWrapper timer;
    Sink sink;
    // Cancel succeeds on a wrapper that has never been scheduled.
    EXPECT_EQ(RV_OK, timer.Cancel());
    ASSERT_EQ(RV_OK, RunOnThread(thread, [&] { return timer.Schedule(&sink, CTimeValueWrapper(3600L), 0); }));
    thread->Stop(nullptr);
    thread->Join(0);
    // The wrapper is still bound to the stopped thread, so Cancel fails and leaves it marked as
    // scheduled.
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, timer.Cancel());
    EXPECT_TRUE(timer.IsScheduled());
    // The thread's loop has ended: the wrapper may now forget it.
    timer.Cancel_i();
    thread->Destory(0);
}

TEST(TimerWrapperTest, ResetMovesTheWrapperToAnotherThread)
{
    CThreadWrapper* thread = TimerThread();
    ASSERT_NE(nullptr, thread);
    CTimerWrapper timer;
    Sink sink;
    ASSERT_EQ(RV_OK, RunOnThread(thread, [&] { return timer.Schedule(&sink, CTimeValueWrapper(3600L), 0); }));
    // Reset runs on the thread that holds the timer; after that the next Schedule can bind the
    // wrapper to the test's thread.
    EXPECT_EQ(RV_OK, RunOnThread(thread, [&] { return timer.Reset(); }));
    EXPECT_EQ(RV_OK, timer.Schedule(&sink, CTimeValueWrapper::s_zero, 1));
    EXPECT_TRUE(PumpMainUntil([&] { return sink.fired == 1; }));
    EndThread(thread);
}

TEST(TimerWrapperTest, FiresPeriodicallyOnTheNetworkThread)
{
    CThreadWrapper* network = CThreadManager::Instance()->GetDefaultNetworkThread();
    CTimerWrapper timer;
    Sink sink;
    std::atomic<bool> onNetwork{true};
    const OS_THREAD_ID networkId = network->GetId();
    // The flag is combined with its old value, so one callback on a wrong thread keeps it false
    // whatever later ones find.
    sink.onTimer = [&](CTimerWrapper*) { onNetwork = onNetwork && pthread_equal(pthread_self(), networkId); };
    ASSERT_EQ(RV_OK, RunOnThread(network, [&] { return timer.Schedule(&sink, kMs20, 0); }));
    // Waits at most 500 times 10 ms, about 5 s. It only sleeps, because the network thread runs
    // its own loop and needs no pumping.
    for (int i = 0; i < 500 && sink.fired < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Cancelled on its own thread before the sink and the flag, both locals, go out of scope.
    EXPECT_EQ(RV_OK, RunOnThread(network, [&] { return timer.Cancel(); }));
    EXPECT_GE(sink.fired, 3);
    EXPECT_TRUE(onNetwork);
}
