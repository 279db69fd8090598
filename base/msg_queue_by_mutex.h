#pragma once

#include "base/msg_queue_base.h"
#include "base/mutex_wrapper.h"

// Message queue whose list is guarded by a mutex, so that any thread may post.
class CMsgQueueByMutex : public CMsgQueueBase
{
public:
    int Post(IMsg* msg, IMsgQueue::MsgPriority priority) override;
    // Posts and reports the pending count as it was before this post (also
    // when the post fails), so a caller can wake the owner only on empty->non-empty.
    int PostMsgWithOldSize(IMsg* msg, IMsgQueue::MsgPriority priority, DWORD* oldSize);
    int PopPendingMsgsWithoutWait(CMsgQueueBase::MsgsType& outMsgs, DWORD inMaxCount, DWORD* remaining);
    // Takes the pending messages out under the mutex and disposes of them outside it.
    void DestoryPendingMsgs();

protected:
    CMutexWrapper m_mutex;
};
