#include "net/msg_queue_reactor.h"

#include "base/log_wrapper.h"
#include "net/ace_reactor.h"

CMsgQueueReactor::CMsgQueueReactor(IACEReactor* inReactor) : m_reactor(inReactor)
{
    RV_ASSERT(inReactor != NULL);
}

int CMsgQueueReactor::Post(IMsg* msg, IMsgQueue::MsgPriority priority)
{
    DWORD oldCount = 0;
    int rv = PostMsgWithOldSize(msg, priority, &oldCount);
    // Later posts ride on the wake-up written for the first one.
    if (RV_SUCCEEDED(rv) && oldCount == 0 && m_reactor) {
        m_reactor->NotifyHandler(nullptr, IEventHandler::EVENTQUEUE_MASK);
    }
    return rv;
}
