#pragma once

#include "base/condition_var_wrapper.h"
#include "base/msg_queue_by_mutex.h"

// Queue of a task thread: every successful post signals a condition variable,
// so the owner can sleep until a message arrives or a time-out passes.
class CCondVariableMsgQueue : public CMsgQueueByMutex
{
public:
    CCondVariableMsgQueue();

    int Post(IMsg* msg, IMsgQueue::MsgPriority priority) override;
    // Waits once, at most `timeout` (CTimeValueWrapper::s_max: no limit), when
    // nothing is pending, then pops up to `max` messages. 10011 when none came.
    int PopOrWaitPendingMsgs(CMsgQueueBase::MsgsType& outMsgs, const CTimeValueWrapper& timeout, DWORD max);

private:
    CConditionVarWrapper m_cond;
};
