// Drives the library's main thread (the test thread) from a test: its
// messages and timers run only when its heartbeat runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

#include "tests/support/patience.h"

// Runs the main thread's heartbeat every few milliseconds until the predicate
// holds or the time-out passes; returns the predicate's last value. Between
// beats the main thread idles, its work to come from other threads: `idled`
// hears how long each time.
bool PumpMainUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kWait,
                   const std::function<void(std::chrono::steady_clock::duration)>& idled = nullptr);

// PumpMainUntil for work that runs at the machine's pace, such as media
// played out (several times slower in a sanitizer build): the time-out
// counts from the last change of `progress`, so only a stalled run fails.
bool PumpMainWhileProgressing(const std::function<bool()>& predicate, const std::function<size_t()>& progress,
                              std::chrono::milliseconds stall);
