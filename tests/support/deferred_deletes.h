// Objects whose last release is deferred to a zero-delay timer (reference
// counted framework objects on the main thread, transports and proxies on
// their network threads) are gone once these return: a timer set behind the
// pending ones fires after them. A thread that runs no timer within the
// time-out fails the test.
#pragma once

#include <chrono>

constexpr std::chrono::milliseconds kFlushTimeout = std::chrono::seconds(30);

// Every network thread's pending deletions.
void FlushDeferredDeletes(std::chrono::milliseconds timeout = kFlushTimeout);
// The main thread's, through its heartbeat.
void FlushMainThreadDeletes(std::chrono::milliseconds timeout = kFlushTimeout);
