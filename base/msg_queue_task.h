#pragma once

#include "base/cond_variable_msg_queue.h"
#include "base/stop_flag.h"
#include "base/thread_wrapper.h"

// Plain task thread: sleeps on its message queue, runs each batch of posted
// messages on its own thread, and ends when its stop message has run. It has
// no timer queue.
class CMsgQueueTask : public CThreadWrapper, public CStopFlag
{
public:
    CMsgQueueTask() = default;

    // Queues a stop message and refuses further posts; does not wait.
    int Stop(CTimeValueWrapper* timeout) override;
    void OnThreadInit() override;
    void OnThreadRun() override;
    // Refuses further posts and disposes of the pending messages.
    void OnRelease() override { DiscardPendingMsgs(); }
    IMsgQueue* GetMsgQueue() override { return &m_msgQueue; }

protected:
    // Runs one pass: waits at most `timeout` for messages and runs them.
    void WaitAndProcessMsgs(const CTimeValueWrapper& timeout);
    // After the loop: refuses further posts and disposes of the pending ones.
    void DiscardPendingMsgs();

    CCondVariableMsgQueue m_msgQueue;
};
