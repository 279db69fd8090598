#pragma once

#include <memory>

#include "base/msg_queue_task.h"
#include "base/ordered_list_timer_queue.h"

// Task thread with a timer queue. As the main thread (TT_MAIN) it wraps the
// application's thread and runs its timers and messages only in HeartBeat;
// as a task thread its loop fires due timers and sleeps until the next one.
class CTaskWrapper : public CMsgQueueTask
{
public:
    CTaskWrapper() = default;

    void OnThreadInit() override;
    void OnThreadRun() override;
    // Fires due timers and runs the messages pending now; never blocks.
    void HeartBeat() override;
    // Runs the pending work and what it leaves behind until none is left
    // (see thread_drain.h): the loop's last step, and the main thread's at exit.
    void Drain();
    ITimerQueue* GetTimerQueue() override { return m_timerQueue.get(); }

private:
    std::unique_ptr<COrderedListTimerQueue> m_timerQueue;
};
