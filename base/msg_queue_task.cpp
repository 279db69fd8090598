#include "base/msg_queue_task.h"

#include <limits>

#include "base/stop_msg.h"

int CMsgQueueTask::Stop(CTimeValueWrapper* /*timeout*/)
{
    int rv = CStopMsgT<CMsgQueueTask>::PostStopMsg(this);
    m_msgQueue.Stop();
    MarkStopped();
    return rv;
}

void CMsgQueueTask::OnThreadInit()
{
    m_msgQueue.Reset2CurrentThreadId();
    SetStartFlag();
}

void CMsgQueueTask::OnThreadRun()
{
    while (!IsFlagStopped()) {
        WaitAndProcessMsgs(CTimeValueWrapper::s_max);
    }
    DiscardPendingMsgs();
}

void CMsgQueueTask::WaitAndProcessMsgs(const CTimeValueWrapper& timeout)
{
    CMsgQueueBase::MsgsType msgs;
    if (RV_SUCCEEDED(m_msgQueue.PopOrWaitPendingMsgs(msgs, timeout, std::numeric_limits<DWORD>::max()))) {
        m_msgQueue.ProcessMsgs(msgs);
    }
}

void CMsgQueueTask::DiscardPendingMsgs()
{
    // Stop, on its own thread, may not have stopped the queue yet: a message
    // accepted from now on would wait for the teardown, and its sender with it.
    m_msgQueue.Stop();
    m_msgQueue.DestoryPendingMsgs();
}
