/*
 * Wraps the base queue's posts and pops in one mutex, so that list and counter stay in step across
 * threads.
 */
#include "base/msg_queue_by_mutex.h"

#include <limits>

int CMsgQueueByMutex::Post(IMsg* msg, IMsgQueue::MsgPriority priority)
{
    CLockObjT<CMutexWrapper> guard(m_mutex);
    return CMsgQueueBase::Post(msg, priority);
}

int CMsgQueueByMutex::PostMsgWithOldSize(IMsg* msg, IMsgQueue::MsgPriority priority, DWORD* oldSize)
{
    CLockObjT<CMutexWrapper> guard(m_mutex);
    // Read under the same lock as the post, so no other post can slip between: 0 means this one
    // found the queue empty.
    if (oldSize) {
        *oldSize = GetPendingCount();
    }
    return CMsgQueueBase::Post(msg, priority);
}

int CMsgQueueByMutex::PopPendingMsgsWithoutWait(CMsgQueueBase::MsgsType& outMsgs, DWORD inMaxCount, DWORD* remaining)
{
    CLockObjT<CMutexWrapper> guard(m_mutex);
    return PopPendingMsgs(outMsgs, inMaxCount, remaining);
}

void CMsgQueueByMutex::DestoryPendingMsgs()
{
    CMsgQueueBase::MsgsType msgs;
    // No count exceeds this limit, so the whole list moves in one splice.
    PopPendingMsgsWithoutWait(msgs, std::numeric_limits<DWORD>::max(), nullptr);
    for (IMsg* msg : msgs) {
        msg->OnDestory();
    }
}
