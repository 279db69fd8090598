// Waits for a condition other threads make true, without running the main
// thread's messages (see pump_main.h for that).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/patience.h"

// Polls until the predicate holds or the time-out passes.
inline bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kWait)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
