/*
 * Guards one thread pointer with a mutex: Post holds the lock from the thread check until the
 * message is queued, so Close cannot clear the pointer in between.
 */
#include "net/user_thread_gate.h"

#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"

void CUserThreadGate::Open(CThreadWrapper* userThread)
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    m_userThread = userThread;
}

void CUserThreadGate::Close()
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    m_userThread = nullptr;
}

bool CUserThreadGate::IsOpen() const
{
    CLockObjT<CMutexWrapper> lock(m_mutex);
    return m_userThread != nullptr && !m_userThread->IsStopped();
}

bool CUserThreadGate::Post(IMsg* msg)
{
    {
        CLockObjT<CMutexWrapper> lock(m_mutex);
        IMsgQueue* queue =
            m_userThread != nullptr && !m_userThread->IsStopped() ? m_userThread->GetMsgQueue() : nullptr;
        // Once a queue is found, its Post alone decides the result; OnDestory below is reached
        // only without one.
        if (queue != nullptr) {
            return RV_SUCCEEDED(queue->Post(msg, IMsgQueue::MP_NORMAL));
        }
    }
    // Outside the lock: the message may hold the last reference of its sender.
    msg->OnDestory();
    return false;
}
