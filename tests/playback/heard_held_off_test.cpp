// What the heard tests excuse of the player's lateness (HeldOffMeter): only
// what the kernel says the player's thread, or the thread holding a lock
// it waits on, stood ready to run without running. A lock held by a
// sleeping thread and a timed wait are the player's own however busy the
// machine is beside; a lock held by a thread the machine keeps from
// running is not.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/held_off_meter.h"

namespace {

using Clock = HeldOffMeter::Clock;
using std::chrono::milliseconds;

constexpr milliseconds kHoldWait(300);
// The meter sees a wait at its next look.
constexpr milliseconds kLooked(40);

// Keeps the calling thread on one processor.
void PinToOneProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
}

// Threads on one processor keeping each other from running, as a busy
// machine does, until they go.
class BusyProcessor
{
public:
    explicit BusyProcessor(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this] {
                PinToOneProcessor();
                while (!m_stop) {
                }
            });
        }
    }
    ~BusyProcessor()
    {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

double MsOf(std::chrono::nanoseconds time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

class HeardHeldOffTest : public ::testing::Test
{
protected:
    // A wait of this thread: when it began and ended, how long of it the
    // meter says the machine held the thread off (looked at once the meter
    // has seen its end), and how long the thread stood ready to run itself
    // by then (its waking up on a busy machine).
    struct Wait
    {
        Clock::time_point from;
        Clock::time_point to;
        double heldMs;
        double stoodMs;

        double Ms() const { return MsOf(to - from); }
    };

    // Waits on a lock a thread of its own takes and holds while it does
    // `hold`, and which goes on a while after it, as the player's threads
    // do.
    Wait WaitOnALockHeldWhile(const std::function<void()>& hold)
    {
        std::mutex lock;
        std::atomic<bool> taken{false};
        std::thread holder([&] {
            {
                std::lock_guard<std::mutex> held(lock);
                taken = true;
                hold();
            }
            std::this_thread::sleep_for(kLooked);
        });
        while (!taken) {
            std::this_thread::yield();
        }
        const std::chrono::nanoseconds stoodBefore = RunQueueWait();
        const Clock::time_point from = Clock::now();
        lock.lock();
        const Clock::time_point to = Clock::now();
        lock.unlock();
        holder.join();
        return {from, to, meter.HeldMs(from, to + kLooked), MsOf(RunQueueWait() - stoodBefore)};
    }

    HeldOffMeter meter;
    BusyProcessor busy{2};
};

TEST_F(HeardHeldOffTest, AWaitOnALockHeldByASleepingThreadIsTheWaitersOwnHoweverBusyTheMachine)
{
    const Wait wait = WaitOnALockHeldWhile([] { std::this_thread::sleep_for(kHoldWait); });
    EXPECT_GE(wait.Ms(), 200);
    EXPECT_LT(wait.heldMs, wait.stoodMs + 20) << "of a wait of " << wait.Ms() << " ms";
}

TEST_F(HeardHeldOffTest, ATimedWaitIsASleep)
{
    std::mutex lock;
    std::condition_variable never;
    const std::chrono::nanoseconds stoodBefore = RunQueueWait();
    const Clock::time_point from = Clock::now();
    {
        std::unique_lock<std::mutex> waiting(lock);
        never.wait_for(waiting, kHoldWait);
    }
    const Clock::time_point to = Clock::now();
    std::this_thread::sleep_for(kLooked);
    EXPECT_LT(meter.HeldMs(from, to + kLooked), MsOf(RunQueueWait() - stoodBefore) + 20);
}

// The holder shares its processor with the two busy threads: it runs a
// part of the time, and the thread waiting on its lock is held off by what
// the holder stood ready to run meanwhile.
TEST_F(HeardHeldOffTest, AWaitOnALockHeldByAThreadKeptFromRunningIsHeldOff)
{
    std::chrono::nanoseconds holderStood{};
    const Wait wait = WaitOnALockHeldWhile([&] {
        PinToOneProcessor();
        const std::chrono::nanoseconds before = RunQueueWait();
        const Clock::time_point until = Clock::now() + kHoldWait;
        while (Clock::now() < until) {
        }
        holderStood = RunQueueWait() - before;
    });
    ASSERT_GE(MsOf(holderStood), 100) << "the holder was not kept from running";
    EXPECT_GE(wait.heldMs, MsOf(holderStood) / 2) << "of a wait of " << wait.Ms() << " ms";
    EXPECT_LE(wait.heldMs, wait.Ms() + kLooked.count());
}

}  // namespace
