#pragma once

#include "base/msg_queue_by_mutex.h"

class IACEReactor;

// Message queue of a network thread: a post that makes the queue non-empty
// wakes the thread's reactor, which then runs the messages.
class CMsgQueueReactor : public CMsgQueueByMutex
{
public:
    explicit CMsgQueueReactor(IACEReactor* inReactor);

    int Post(IMsg* msg, IMsgQueue::MsgPriority priority) override;

private:
    IACEReactor* m_reactor;  // not owned
};
