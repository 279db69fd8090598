#pragma once

#include <new>

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"

// Sets a task's stop flag on the task's own thread; posted by the task's Stop.
template <class QueueType>
class CStopMsgT : public IMsg
{
public:
    explicit CStopMsgT(QueueType* queue) : m_queue(queue) { RV_ASSERT(m_queue); }

    int OnMsgHandled() override
    {
        if (m_queue) {
            m_queue->SetStopFlag();
        }
        return RV_OK;
    }

    static int PostStopMsg(QueueType* queue)
    {
        CStopMsgT* msg = new (std::nothrow) CStopMsgT(queue);
        if (!msg) {
            return RV_ERROR_OUT_OF_MEMORY;
        }
        return queue->GetMsgQueue()->Post(msg, IMsgQueue::MP_NORMAL);
    }

private:
    QueueType* m_queue;
};
