// How long the machine held a thread of this process off, as the kernel
// tells it (schedstat): the time the thread stood ready to run without
// running, and, while it waited on a lock another thread of the process
// held, the time that thread stood so. Time a thread slept, or waited on a
// timer, a condition, I/O or with a time-out (a sleep in disguise) is its
// own and never counted, nor is any other thread's. A busy machine (a
// sanitizer suite beside) holds a thread back for a quarter of a second at
// times; a test of what the player does in real time leaves that out, and
// only that.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// The run-queue wait so far of the calling thread, and of a thread of the
// process: zero where the kernel keeps no schedstat (or the thread went).
std::chrono::nanoseconds RunQueueWait();
std::chrono::nanoseconds RunQueueWaitOf(pid_t thread);

// The threads of the process now.
std::vector<pid_t> ThreadsOfProcess();

// The thread holding the lock `thread` waits on now: a mutex it waits for
// without a time-out; none (0) while it runs, sleeps or waits otherwise.
pid_t LockHolderOf(pid_t thread);

// For the thread that makes the meter, or the one given: a thread of its
// own looks every few milliseconds how long the watched thread stood ready
// to run, and, while a look finds it waiting on a lock, how long the thread
// holding that lock stood so meanwhile (no more than the watched thread was
// found waiting).
class HeldOffMeter
{
public:
    using Clock = std::chrono::steady_clock;

    HeldOffMeter();
    explicit HeldOffMeter(pid_t watched);
    ~HeldOffMeter();
    HeldOffMeter(const HeldOffMeter&) = delete;
    HeldOffMeter& operator=(const HeldOffMeter&) = delete;

    // How many milliseconds between `from` and `to` the machine held the
    // watched thread off.
    double HeldMs(Clock::time_point from, Clock::time_point to) const;

private:
    // A stretch of time and how long of it the watched thread was held off,
    // spread evenly over it.
    struct Stretch
    {
        Clock::time_point from;
        Clock::time_point to;
        Clock::duration length;
    };
    // Looks that found the watched thread waiting on one thread's lock, one
    // after the other.
    struct LockWait
    {
        pid_t holder = 0;
        Clock::time_point from;
        std::chrono::nanoseconds holderStoodBefore{};
        std::chrono::nanoseconds holderStood{};
        std::chrono::nanoseconds watchedStood{};
    };

    void Watch();
    void Held(Clock::time_point from, Clock::time_point to, Clock::duration length);

    const pid_t m_watched;
    mutable std::mutex m_mutex;
    // Kept in the order they end.
    std::vector<Stretch> m_held;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
