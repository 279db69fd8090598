/*
 * Exercises the mutex, condition variable, event and semaphore wrappers with real threads and
 * short timeouts. A result is shown either by a return code, such as RV_ERROR_TIMEOUT, or by
 * whether a second thread gets through. Data shared between threads is guarded by the mutex under
 * test, made atomic, or read after a join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/condition_var_wrapper.h"
#include "base/event_wrapper.h"
#include "base/mutex_wrapper.h"
#include "base/semaphore_wrapper.h"
#include "base/time_value_wrapper.h"

namespace {

// Whether another thread can take the lock right now.
template <class Lock>
bool FreeForOtherThread(const Lock& lock)
{
    // The attempt needs a thread of its own, because the owner of a recursive mutex would succeed
    // again. Joining before the return makes the plain bool readable.
    bool taken = false;
    std::thread([&] {
        taken = lock.TryLock();
        if (taken) {
            lock.Unlock();
        }
    }).join();
    return taken;
}

}  // namespace

TEST(RecursiveMutexWrapperTest, NestedLocksHoldUntilTheLastUnlock)
{
    CRecursiveMutexWrapper mutex;
    mutex.Lock();
    mutex.Lock();
    // The successful TryLock is a third hold, so two unlocks leave one and the mutex stays closed
    // to others.
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
    mutex.Unlock();
    EXPECT_FALSE(FreeForOtherThread(mutex));
    mutex.Unlock();
    EXPECT_TRUE(FreeForOtherThread(mutex));
}

TEST(ConditionVarWrapperTest, TimedWaitWithoutSignalTimesOut)
{
    CMutexWrapper mutex;
    CConditionVarWrapper condition(mutex);
    CTimeValueWrapper timeout(0, 200000);
    CLockObjT<CMutexWrapper> lock(mutex);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RV_ERROR_TIMEOUT, condition.Wait(&timeout));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
}

TEST(ConditionVarWrapperTest, SignalWakesAWaiter)
{
    CMutexWrapper mutex;
    CConditionVarWrapper condition(mutex);
    bool ready = false;
    std::thread signaller([&] {
        CLockObjT<CMutexWrapper> lock(mutex);
        ready = true;
        condition.Signal();
    });
    CLockObjT<CMutexWrapper> lock(mutex);
    CTimeValueWrapper timeout(10L);
    // If the signaller ran first, ready is already true and no wait happens, so an early signal
    // does no harm. The loop also covers wake-ups that come without ready being set.
    while (!ready) {
        ASSERT_EQ(RV_OK, condition.Wait(&timeout));
    }
    // Joining with the mutex held can't deadlock: ready was read as true under the mutex, so the
    // signaller had already let go of it.
    signaller.join();
}

TEST(EventWrapperTest, AutomaticResetSignalledWithoutWaiterReleasesOneWait)
{
    CEventWrapper event;
    event.Signal();
    EXPECT_EQ(0, event.Wait());
    EXPECT_EQ(RV_ERROR_TIMEOUT, event.TimedWait(CTimeValueWrapper(0, 50000)));
}

TEST(EventWrapperTest, AutomaticResetWakesTheWaiterAndStaysClear)
{
    CEventWrapper event;
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        event.Wait();
        woken = true;
    });
    // The waiter sets woken only after Wait returns, so this loop can signal again once the waiter
    // has been released.
    while (!woken) {
        event.Signal();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    // A signal that found no waiter may have been left behind; consume it.
    event.TimedWait(CTimeValueWrapper(0, 1000));
    EXPECT_EQ(RV_ERROR_TIMEOUT, event.TimedWait(CTimeValueWrapper(0, 50000)));
}

TEST(EventWrapperTest, ManualResetStaysSignalledUntilPulse)
{
    CEventWrapper event(1, 0, nullptr);
    event.Signal();
    EXPECT_EQ(0, event.Wait());
    EXPECT_EQ(0, event.Wait());
    // A wait after Reset is still expected to return 0; it is after Pulse that the wait times out.
    event.Reset();
    EXPECT_EQ(0, event.TimedWait(CTimeValueWrapper(0, 1000)));
    event.Pulse();
    EXPECT_EQ(RV_ERROR_TIMEOUT, event.TimedWait(CTimeValueWrapper(0, 50000)));
}

TEST(SemaphoreWrapperTest, PostCountsWaits)
{
    CSemaphoreWrapper semaphore(0);
    EXPECT_EQ(RV_OK, semaphore.Post(3));
    EXPECT_EQ(RV_OK, semaphore.Wait());
    EXPECT_EQ(RV_OK, semaphore.Lock());
    EXPECT_EQ(RV_OK, semaphore.Wait());

    // Post(0) adds no permit, so the waiter blocks until Unlock, which adds one.
    EXPECT_EQ(RV_OK, semaphore.Post(0));
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        semaphore.Wait();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done);
    semaphore.Unlock();
    waiter.join();
    EXPECT_TRUE(done);
}

TEST(MutexWrapperTest, LockedCountersLoseNoUpdateUnderContention)
{
    CMutexWrapper plain;
    CRecursiveMutexWrapper recursive;
    long plainCount = 0;
    long recursiveCount = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                {
                    CLockObjT<CMutexWrapper> lock(plain);
                    ++plainCount;
                }
                CLockObjT<CRecursiveMutexWrapper> outer(recursive);
                CLockObjT<CRecursiveMutexWrapper> inner(recursive);
                ++recursiveCount;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // 8 threads times 10000 rounds; a lost update would leave a total below 80000.
    EXPECT_EQ(80000, plainCount);
    EXPECT_EQ(80000, recursiveCount);
}
