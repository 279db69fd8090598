/*
 * Alternates heartbeats of the library's main thread with short sleeps, testing the caller's
 * condition after each beat; the progress variant repeats such waits, each with a new deadline.
 */
#include "tests/support/pump_main.h"

#include <thread>

#include "base/thread_manager.h"
#include "base/thread_wrapper.h"

bool PumpMainUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                   const std::function<void(std::chrono::steady_clock::duration)>& idled)
{
    constexpr std::chrono::milliseconds kBeat(2);
    CThreadWrapper* mainThread = CThreadManager::Instance()->GetMainThread();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The beat comes before both tests, so even a time-out of 0 runs pending work once.
        mainThread->HeartBeat();
        if (predicate()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        const auto idle = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kBeat);
        if (idled) {
            // Measured, since a sleep may last longer than kBeat.
            idled(std::chrono::steady_clock::now() - idle);
        }
    }
}

bool PumpMainWhileProgressing(const std::function<bool()>& predicate, const std::function<size_t()>& progress,
                              std::chrono::milliseconds stall)
{
    for (;;) {
        const size_t before = progress();
        if (!PumpMainUntil([&] { return predicate() || progress() != before; }, stall)) {
            return false;
        }
        // The pump also ends on mere progress, so the predicate is asked again before another
        // round starts.
        if (predicate()) {
            return true;
        }
    }
}
