// How long the machine held a thread of this process off, as the kernel
// tells it (schedstat): the time the thread stood ready to run without
// running, and, while it waited on another thread of the process, the time
// that one stood so. Time a thread slept or was blocked otherwise (on a
// lock, a timer, I/O) is its own and never counted. A busy machine (a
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

// The calling thread's run-queue wait so far: zero where the kernel keeps
// no schedstat.
std::chrono::nanoseconds RunQueueWait();

// The other threads' part, for the thread that makes the meter: a thread
// of its own looks every few milliseconds how long each other thread of the
// process stood ready to run. The watched thread waits on them when it
// tells so (a call into another thread, or idling for the work they hand
// it, timed) and when a look finds it blocked on a lock or a condition;
// never while it sleeps. Of what any of them stood ready to run, as much
// counts as the watched thread waited meanwhile.
class HeldOffMeter
{
public:
    using Clock = std::chrono::steady_clock;

    HeldOffMeter();
    ~HeldOffMeter();
    HeldOffMeter(const HeldOffMeter&) = delete;
    HeldOffMeter& operator=(const HeldOffMeter&) = delete;

    // The watched thread waited so long on another thread of the process.
    void WaitedOnAnother(Clock::duration waited) { m_waitedOnOthers += waited.count(); }
    // How many milliseconds between `from` and `to` the threads that the
    // watched thread waited on held it off.
    double HeldMs(Clock::time_point from, Clock::time_point to) const;

private:
    // A stretch of time and how long of it the watched thread waited on the
    // others, or was held off by them.
    struct Stretch
    {
        Clock::time_point from;
        Clock::time_point to;
        Clock::duration length;
    };

    // How much of the stretches' lengths falls between `from` and `to`, in
    // milliseconds, each spread evenly over its stretch.
    static double Within(const std::vector<Stretch>& stretches, Clock::time_point from, Clock::time_point to);

    void Watch();

    const pid_t m_watched;
    std::atomic<Clock::rep> m_waitedOnOthers{0};
    mutable std::mutex m_mutex;
    std::vector<Stretch> m_waited;
    std::vector<Stretch> m_held;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
