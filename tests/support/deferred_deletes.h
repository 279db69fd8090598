// Objects whose last release is deferred to a zero-delay timer (reference
// counted framework objects on the main thread, transports and proxies on
// their network threads) are gone once these return: a timer set behind the
// pending ones fires after them.
#pragma once

// Every network thread's pending deletions.
void FlushDeferredDeletes();
// The main thread's, through its heartbeat.
void FlushMainThreadDeletes();
