// Drives the library's main thread (the test thread) from a test: its
// messages and timers run only when its heartbeat runs.
#pragma once

#include <chrono>
#include <functional>

// Runs the main thread's heartbeat every few milliseconds until the predicate
// holds or the time-out passes; returns the predicate's last value.
bool PumpMainUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
