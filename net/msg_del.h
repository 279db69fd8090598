// A message that deletes an object on a chosen thread: the thread-proxy
// halves (transport, connector, acceptor) are always deleted on their
// network thread. A message that a queue drops without running still
// deletes its object, on the thread that drops it.
#pragma once

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"

template <class DeleteType>
class CMsgDelT : public IMsg
{
public:
    explicit CMsgDelT(DeleteType* inDelete) : m_deleteType(inDelete)
    {
        RV_ASSERT(m_deleteType);
        RV_ASSERT(static_cast<void*>(inDelete) != static_cast<void*>(this));
    }
    ~CMsgDelT() override { Delete(); }
    CMsgDelT(const CMsgDelT&) = delete;
    CMsgDelT& operator=(const CMsgDelT&) = delete;

    // Posts the message to `inThread`, which owns it from then on. A thread
    // without a queue, or a queue that refuses it, leaves the object to be
    // deleted at once, on the calling thread. A null thread leaves the
    // message with the caller.
    int Launch(CThreadWrapper* inThread)
    {
        RV_ASSERT_RETURN(inThread, RV_ERROR_INVALID_ARG);
        RV_ASSERT_RETURN(!m_haveLaunched, RV_ERROR_ALREADY_INITIALIZED);
        m_haveLaunched = true;
        IMsgQueue* queue = inThread->GetMsgQueue();
        if (queue == nullptr) {
            RV_LOG_WARN("CMsgDelT::Launch, PostEvent() failed! rv=" << RV_ERROR_NULL_POINTER);
            OnDestory();
            return RV_ERROR_NULL_POINTER;
        }
        const int rv = queue->Post(this, IMsgQueue::MP_NORMAL);
        if (RV_FAILED(rv)) {
            RV_LOG_WARN("CMsgDelT::Launch, PostEvent() failed! rv=" << rv);
        }
        return rv;
    }

    int OnMsgHandled() override
    {
        RV_ASSERT(m_haveLaunched);
        RV_ASSERT(!m_haveDeleted);
        Delete();
        return RV_OK;
    }

private:
    void Delete()
    {
        if (m_haveDeleted) {
            return;
        }
        m_haveDeleted = true;
        delete m_deleteType;
    }

    DeleteType* m_deleteType;
    bool m_haveLaunched = false;
    bool m_haveDeleted = false;
};
