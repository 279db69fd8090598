// How long the machine held this process off: a thread that looks every few
// milliseconds how long each of the process's threads stood ready to run
// without running (the kernel's run-queue wait). A busy machine (a
// sanitizer suite beside) holds a thread back for a quarter of a second at
// times; a test of what the player does in real time leaves that out.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class HeldOffMeter
{
public:
    using Clock = std::chrono::steady_clock;

    HeldOffMeter();
    ~HeldOffMeter();
    HeldOffMeter(const HeldOffMeter&) = delete;
    HeldOffMeter& operator=(const HeldOffMeter&) = delete;

    // How many milliseconds between `from` and `to` the process's most held
    // thread stood waiting to run.
    double HeldMs(Clock::time_point from, Clock::time_point to) const;

private:
    // A look's stretch and the longest any thread waited in it.
    struct Look
    {
        Clock::time_point from;
        Clock::time_point to;
        Clock::duration held;
    };

    void Watch();

    mutable std::mutex m_mutex;
    std::vector<Look> m_looks;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
