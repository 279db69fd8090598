// The last work of a thread that ends: what it has pending (its messages and
// due timers) runs, and so does the work that leaves behind, such as a
// deletion handed on to a zero-delay timer or posted from another thread
// before the queue closed, so that nothing queued for the thread is lost.
#pragma once

class CMsgQueueByMutex;
class CTimerQueueBase;

// On the queues' own thread; `timers` may be null. Passes go on until one
// runs nothing, up to a bound (a timer or message that renews itself would
// run for ever).
void DrainThreadQueues(CMsgQueueByMutex& messages, CTimerQueueBase* timers);
