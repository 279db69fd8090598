#include "base/cond_variable_msg_queue.h"

#include "base/log_wrapper.h"

CCondVariableMsgQueue::CCondVariableMsgQueue() : m_cond(m_mutex) {}

int CCondVariableMsgQueue::Post(IMsg* msg, IMsgQueue::MsgPriority priority)
{
    // Signalled under the mutex: once the owner has taken its last messages
    // (under the same mutex) it may end and destroy the queue, and no poster
    // may still be inside Signal by then.
    CLockObjT<CMutexWrapper> guard(m_mutex);
    const int rv = CMsgQueueBase::Post(msg, priority);
    if (RV_SUCCEEDED(rv)) {
        m_cond.Signal();
    }
    return rv;
}

int CCondVariableMsgQueue::PopOrWaitPendingMsgs(CMsgQueueBase::MsgsType& outMsgs, const CTimeValueWrapper& timeout,
                                                DWORD max)
{
    CLockObjT<CMutexWrapper> guard(m_mutex);
    if (GetPendingCount() == 0) {
        CTimeValueWrapper limit = timeout;
        int rv = m_cond.Wait(timeout == CTimeValueWrapper::s_max ? nullptr : &limit);
        if (rv != RV_OK && rv != RV_ERROR_TIMEOUT) {
            RV_LOG_ERROR_THIS("m_pendingMsgs is not empty. nSize=" << GetPendingCount() << ", rv=" << rv);
        }
    }
    return PopPendingMsgs(outMsgs, max, nullptr);
}
