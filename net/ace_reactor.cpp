/*
 * Dispatches socket events to registered handlers and runs the bound thread's message queue in
 * limited slices. A backend reports events to ProcessHandleEvent, which looks the descriptor up in
 * the handler table, calls the handler and removes it when a callback fails. Open must come first,
 * on the thread that will run the loop, because registration, removal and dispatch check for that
 * thread. The table's mask, not the backend, decides which events a handler receives.
 */
#include "net/ace_reactor.h"

#include "base/log_wrapper.h"
#include "base/msg_queue_by_mutex.h"
#include "base/thread_wrapper.h"
#include "base/tick.h"
#include "base/timer_queue_base.h"

namespace {
// One queue record runs at most this many messages per pop, for about kQueueSliceMs.
const DWORD kQueueBatch = 10;
const DWORD kQueueSliceMs = 500;
const DWORD kQueueSlowMs = 100;
const DWORD kSlowEventMs = 500;
}  // namespace

int CACEReactor::Open(CThreadWrapper* inBindThread)
{
    m_est.Reset2CurrentThreadId();
    RV_ASSERT_RETURN(inBindThread, RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(inBindThread->GetTimerQueue(), RV_ERROR_NOT_INITIALIZED);
    RV_ASSERT_RETURN(inBindThread->GetMsgQueue(), RV_ERROR_NOT_INITIALIZED);
    // The reactor needs the concrete queue and timer classes, so a thread with other
    // implementations is refused before anything is bound.
    CMsgQueueByMutex* msgQueue = dynamic_cast<CMsgQueueByMutex*>(inBindThread->GetMsgQueue());
    CTimerQueueBase* timerQueue = dynamic_cast<CTimerQueueBase*>(inBindThread->GetTimerQueue());
    RV_ASSERT_RETURN(msgQueue && timerQueue, RV_ERROR_INVALID_ARG);
    msgQueue->Reset2CurrentThreadId();
    {
        // The three pointers change together under the lock that StopMsgQueue takes.
        CLockObjT<CMutexWrapper> guard(m_bindMutex);
        m_msgQueue = msgQueue;
        m_timerQueue = timerQueue;
        m_thread = inBindThread;
    }
    return m_ehRepository.Open();
}

int CACEReactor::Close()
{
    {
        CLockObjT<CMutexWrapper> guard(m_bindMutex);
        m_msgQueue = nullptr;
        m_timerQueue = nullptr;
        m_thread = nullptr;
    }
    return m_ehRepository.Close();
}

void CACEReactor::StopMsgQueue()
{
    // Held during Stop, so that Close cannot clear the pointer between the check and the call.
    CLockObjT<CMutexWrapper> guard(m_bindMutex);
    if (m_msgQueue) {
        m_msgQueue->Stop();
    }
}

DWORD CACEReactor::GetPendingEventsCount()
{
    return m_msgQueue ? m_msgQueue->GetPendingCount() : 0;
}

int CACEReactor::RegisterHandler(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    m_est.EnsureSingleThread();
    RV_ASSERT_RETURN(inEh, RV_ERROR_INVALID_ARG);
    const IEventHandler::MASK mask = inMask & IEventHandler::EVENT_BITS_MASK;
    if (mask == IEventHandler::NULL_MASK) {
        RV_LOG_WARN_THIS("NULL_MASK. inMask=" << inMask);
        return RV_ERROR_INVALID_ARG;
    }
    const OS_HANDLE fd = inEh->GetHandle();
    CEventHandlerRepository::CElement ele;
    const bool registered = m_ehRepository.Find(fd, ele) == RV_OK;
    // Repeating an identical registration is a harmless no-op.
    if (registered && ele.m_handler == inEh && ele.m_mask == mask) {
        return RV_OK;
    }
    if (!registered) {
        // A descriptor outside the table is never handed to the backend.
        if (!m_ehRepository.IsVaildHandle(fd)) {
            RV_LOG_WARN_THIS("inFd=" << fd);
            return RV_ERROR_INVALID_ARG;
        }
        // The backend comes before the table: if it refuses, no entry is left behind. A descriptor
        // already in the table skips this step, so a changed mask is recorded in the table alone.
        int rv = OnHandleRegister(fd, mask, inEh);
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    ele.m_handler = inEh;
    // The new mask replaces the old one rather than adding to it: a handler registered for READ
    // and then for WRITE is left with WRITE only. Callers must pass all the events they still
    // want.
    ele.m_mask = mask;
    return m_ehRepository.Bind(fd, ele);
}

int CACEReactor::RemoveHandler(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    m_est.EnsureSingleThread();
    RV_ASSERT_RETURN(inEh, RV_ERROR_INVALID_ARG);
    if ((inMask & IEventHandler::EVENT_BITS_MASK) == IEventHandler::NULL_MASK) {
        RV_LOG_WARN_THIS("NULL_MASK. inMask=" << inMask);
        return RV_ERROR_INVALID_ARG;
    }
    const OS_HANDLE fd = inEh->GetHandle();
    CEventHandlerRepository::CElement ele;
    int rv = m_ehRepository.Find(fd, ele);
    if (RV_FAILED(rv)) {
        return rv;
    }
    return RemoveHandleWithoutFinding_i(fd, ele, inMask);
}

int CACEReactor::RemoveHandleWithoutFinding_i(OS_HANDLE inFd, const CEventHandlerRepository::CElement& inEle,
                                              IEventHandler::MASK inMask)
{
    // With READ and WRITE registered, removing WRITE leaves READ and the entry is rebound;
    // removing both leaves 0 and the handler goes away altogether.
    const IEventHandler::MASK remaining = inEle.m_mask & ~(inMask & IEventHandler::EVENT_BITS_MASK);
    if (remaining == inEle.m_mask) {
        RV_LOG_WARN_THIS("mask is equal. inMask=" << inMask);
        return RV_OK;
    }
    if (remaining != 0) {
        CEventHandlerRepository::CElement kept = inEle;
        kept.m_mask = remaining;
        // Binding over an existing entry yields RV_ERROR_FOUND, so a partial removal returns that
        // code and not RV_OK.
        int bindResult = m_ehRepository.Bind(inFd, kept);
        RV_ASSERT(bindResult == RV_ERROR_FOUND);
        return bindResult;
    }
    int rv = m_ehRepository.UnBind(inFd);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("UnBind() failed! inFd=" << inFd << ", inMask=" << inMask << ", rv=" << rv);
    }
    OnHandleRemoved(inFd);
    // Called last, when the table entry is gone: OnClose finds its handler unregistered, and
    // nothing here touches the handler afterwards.
    if (inMask & IEventHandler::CALL_ONCLOSE_MASK) {
        inEle.m_handler->OnClose(inFd, inEle.m_mask);
    }
    return RV_OK;
}

int CACEReactor::ProcessHandleEvent(OS_HANDLE inFd, IEventHandler::MASK inMask, int inReason, BOOL fromNotify)
{
    if (IsLoopStopped()) {
        return RV_OK;
    }
    m_est.EnsureSingleThread();
    // An invalid descriptor stands for the message queue, which has no handler in the table.
    if (inFd == OS_INVALID_HANDLE) {
        return ProcessQueueEvent(inMask);
    }
    CEventHandlerRepository::CElement ele;
    // An earlier callback in the same pass may have removed this handler, so an event without an
    // entry is normal and is not logged.
    int rv = m_ehRepository.Find(inFd, ele);
    if (RV_FAILED(rv)) {
        return rv;  // the handler went away earlier
    }
    const DWORD begin = get_tick_count();
    const IEventHandler::MASK closeAndNotify = IEventHandler::EVENT_BITS_MASK | IEventHandler::CALL_ONCLOSE_MASK;
    if (inMask & IEventHandler::CLOSE_MASK) {
        RemoveHandleWithoutFinding_i(inFd, ele, closeAndNotify);
        rv = RV_ERROR_FAILURE;
    } else {
        // Only events that are both reported and registered count. If READ and WRITE are reported
        // but just READ is registered, OnInput runs and OnOutput does not.
        const IEventHandler::MASK active = inMask & ele.m_mask;
        if (active == 0) {
            if (!fromNotify) {
                RV_LOG_WARN_THIS("mask not registered. fd=" << inFd << ", inMask=" << inMask
                                                            << ", m_Mask=" << ele.m_mask << ", inReason=" << inReason);
            }
            return RV_OK;
        }
        int rc = 0;
        if (active & (IEventHandler::ACCEPT_MASK | IEventHandler::READ_MASK)) {
            // The hang-up is announced before OnInput, so the handler knows of it while it reads
            // what is left.
            if (inMask & IEventHandler::READ_HANGUP_MASK) {
                ele.m_handler->OnInputHangUp(inFd);
            }
            rc = ele.m_handler->OnInput(inFd);
        }
        // -2 means would block and does not hold back output. The output result then replaces the
        // input's: -2 followed by 0 gives RV_OK. Any other input failure skips output, since the
        // handler is about to be removed.
        if ((rc == 0 || rc == -2) && (active & (IEventHandler::CONNECT_MASK | IEventHandler::WRITE_MASK))) {
            rc = ele.m_handler->OnOutput(inFd);
        }
        if (rc == 0) {
            rv = RV_OK;
        } else if (rc == -2) {
            rv = RV_ERROR_WOULD_BLOCK;
        } else {
            // The callback may have removed the handler, or another took the descriptor.
            CEventHandlerRepository::CElement now;
            if (m_ehRepository.Find(inFd, now) == RV_OK && now.m_handler == ele.m_handler) {
                // Uses the fresh entry, because the callback may have changed its own mask.
                RemoveHandleWithoutFinding_i(inFd, now, closeAndNotify);
            }
            rv = RV_ERROR_FAILURE;
        }
    }
    // The unsigned difference stays correct when the tick counter wraps once.
    const DWORD spent = get_tick_count() - begin;
    if (spent > kSlowEventMs) {
        RV_LOG_WARN_THIS("process network event too slowly,network_spend=" << spent << ",inFd=" << inFd << ",inMask="
                                                                           << inMask << "handle=" << ele.m_handler);
    }
    return rv;
}

// Takes messages in batches of 10 until the queue is empty or the slice is used up. With 25 quick
// messages the pops leave 15, 5 and 0. If the first batch takes 600 ms, the loop stops with 15
// left, logs and notifies itself.
int CACEReactor::ProcessQueueEvent(IEventHandler::MASK inMask)
{
    RV_ASSERT(inMask == IEventHandler::EVENTQUEUE_MASK);
    DWORD remain = 0;
    DWORD processed = 0;
    DWORD elapsed = 0;
    const DWORD start = get_tick_count();
    int rv;
    for (;;) {
        CMsgQueueBase::MsgsType msgs;
        rv = m_msgQueue->PopPendingMsgsWithoutWait(msgs, kQueueBatch, &remain);
        if (RV_FAILED(rv)) {
            break;
        }
        m_msgQueue->ProcessMsgs(msgs);
        processed += static_cast<DWORD>(msgs.size());
        // Time is checked only between batches, so one slow batch can run past the 500 ms slice.
        elapsed = get_tick_count() - start;
        if (remain == 0 || elapsed >= kQueueSliceMs) {
            break;
        }
    }
    if (elapsed >= kQueueSlowMs || remain > kQueueBatch) {
        RV_LOG_ERROR_THIS("handle msg too long,dwNow=" << elapsed << ", remain=" << remain
                                                       << ",nMsgSize=" << processed);
    }
    if (remain != 0) {
        // The rest runs in a later pass, after the socket events already collected.
        NotifyHandler(nullptr, IEventHandler::EVENTQUEUE_MASK);
    }
    return rv;
}
