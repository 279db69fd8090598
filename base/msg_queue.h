#pragma once

#include "base/types.h"

class IMsg;

// A thread's message queue: Post hands work over and returns at once, Send
// waits for the owner thread to run it (or runs it inline on the owner thread).
class IMsgQueue
{
public:
    // Accepted for every post and ignored: a queue keeps one FIFO list.
    enum MsgPriority { MP_NORMAL = 1 };

    virtual int Post(IMsg* msg, MsgPriority priority) = 0;
    virtual int Send(IMsg* msg) = 0;
    virtual DWORD GetPendingCount() = 0;
    virtual ~IMsgQueue() = default;
};
