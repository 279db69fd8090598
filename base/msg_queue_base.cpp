/*
 * Keeps one FIFO list: posts append to it, and the owner thread takes messages off singly or in
 * batches, runs them and disposes of them. A send from another thread travels the same list inside
 * a wrapper and waits for its result, while a send from the owner runs at once. The owner must
 * call Reset2CurrentThreadId first, or its own sends would wait for the very thread that is meant
 * to run them. The list and its counter must change together, so posts and pops need a subclass's
 * lock when several threads use them.
 */
#include "base/msg_queue_base.h"

#include <pthread.h>

#include <typeinfo>

#include "base/log_wrapper.h"
#include "base/send_msg.h"
#include "base/tick.h"

namespace {
// A backlog is reported at most this often, and only above this size.
const long kBacklogCheckSeconds = 3;
const DWORD kBacklogWarnCount = 100;
const DWORD kSlowMsgMs = 200;
}  // namespace

CMsgQueueBase::CMsgQueueBase() : m_lastBacklogCheck(CTimeValueWrapper::GetTimeOfDay()) {}

CMsgQueueBase::~CMsgQueueBase()
{
    // Resolves to this class's own version, which takes no lock: a subclass and its mutex are
    // already gone here.
    DestoryPendingMsgs();
}

int CMsgQueueBase::Post(IMsg* msg, IMsgQueue::MsgPriority /*priority*/)
{
    if (!msg) {
        return RV_ERROR_INVALID_ARG;
    }
    // A refused message is disposed of here, so the caller must not dispose of it again; only a
    // null argument returns without any disposal.
    if (m_stopped.load(std::memory_order_acquire)) {
        RV_LOG_WARN("CMsgQueueBase::Post, stopped.");
        msg->OnDestory();
        return RV_ERROR_NOT_INITIALIZED;
    }
    m_pendingMsgs.push_back(msg);
    DWORD count = m_pendingCount.fetch_add(1, std::memory_order_acq_rel) + 1;

    CTimeValueWrapper now = CTimeValueWrapper::GetTimeOfDay();
    // The time is renewed even when the count is low, so the next look comes more than 3 seconds
    // later. The count includes this post: 100 pending is silent, 101 is logged.
    if (now - m_lastBacklogCheck > CTimeValueWrapper(kBacklogCheckSeconds)) {
        if (count > kBacklogWarnCount) {
            RV_LOG_ERROR("CMsgQueueBase::Post, m_pendingCount=" << count << ",m_threadId="
                                                                << m_threadId.load(std::memory_order_relaxed));
        }
        m_lastBacklogCheck = now;
    }
    return RV_OK;
}

int CMsgQueueBase::Send(IMsg* msg)
{
    if (!msg) {
        return RV_ERROR_INVALID_ARG;
    }
    if (m_stopped.load(std::memory_order_acquire)) {
        RV_LOG_WARN("stopped.");
        msg->OnDestory();
        return RV_ERROR_INVALID_STATE;
    }
    OS_THREAD_ID owner = m_threadId.load(std::memory_order_acquire);
    if (owner != 0 && pthread_equal(owner, pthread_self())) {
        int rv = msg->OnMsgHandled();
        msg->OnDestory();
        return rv;
    }
    CSendMsg* wrapper = new CSendMsg(msg);
    // Post is virtual, so a subclass's locking version runs. Send itself must hold no such lock
    // while it waits, since the owner needs it to pop the wrapper.
    int rv = Post(wrapper, IMsgQueue::MP_NORMAL);
    if (RV_FAILED(rv)) {
        // The refusing post already disposed of the wrapped message.
        delete wrapper;
        return rv;
    }
    return wrapper->WaitResultAndDeleteThis();
}

DWORD CMsgQueueBase::GetPendingCount()
{
    return m_pendingCount.load(std::memory_order_acquire);
}

void CMsgQueueBase::Stop()
{
    m_stopped.store(true, std::memory_order_release);
}

void CMsgQueueBase::Reset2CurrentThreadId()
{
    m_threadId.store(pthread_self(), std::memory_order_release);
}

int CMsgQueueBase::PopPendingMsgs(MsgsType& outMsgs, DWORD inMaxCount, DWORD* remaining)
{
    RV_ASSERT(outMsgs.empty());
    RV_ASSERT(inMaxCount > 0);
    if (m_pendingMsgs.empty()) {
        return RV_ERROR_NOT_FOUND;
    }
    // With 5 pending and a limit of 2, two messages move and 3 remain; with a limit of 5 the whole
    // list is spliced over in one step and 0 remain.
    if (m_pendingCount.load(std::memory_order_relaxed) > inMaxCount) {
        for (DWORD i = 0; i < inMaxCount; ++i) {
            outMsgs.push_back(m_pendingMsgs.front());
            m_pendingMsgs.pop_front();
            m_pendingCount.fetch_sub(1, std::memory_order_relaxed);
        }
    } else {
        outMsgs.splice(outMsgs.end(), m_pendingMsgs);
        m_pendingCount.store(0, std::memory_order_relaxed);
    }
    if (remaining) {
        *remaining = m_pendingCount.load(std::memory_order_relaxed);
    }
    return RV_OK;
}

int CMsgQueueBase::PopOnePendingMsg(IMsg*& outMsg, DWORD* remaining)
{
    RV_ASSERT(!outMsg);
    if (m_pendingMsgs.empty()) {
        return RV_ERROR_NOT_FOUND;
    }
    outMsg = m_pendingMsgs.front();
    m_pendingMsgs.pop_front();
    DWORD count = m_pendingCount.fetch_sub(1, std::memory_order_relaxed) - 1;
    if (remaining) {
        *remaining = count;
    }
    return RV_OK;
}

void CMsgQueueBase::ProcessMsgs(const MsgsType& msgs)
{
    // The list is not cleared, so its pointers must not be used after this loop. The name and
    // address logged below stay printable once the message is gone.
    for (IMsg* msg : msgs) {
        DWORD begin = get_tick_count();
        // Named before it runs: running usually deletes it.
        const char* name = msg ? typeid(*msg).name() : "";
        ProcessOneMsg(msg);
        DWORD spent = get_tick_count() - begin;
        if (spent > kSlowMsgMs) {
            RV_LOG_INFO_THIS("spend too many time=" << spent << ",msgname=" << name << ",pMsg=" << msg);
        }
    }
}

void CMsgQueueBase::ProcessOneMsg(IMsg* inMsg)
{
    RV_ASSERT_RETURN_VOID(inMsg);
    inMsg->OnMsgHandled();
    inMsg->OnDestory();
}

void CMsgQueueBase::DestoryPendingMsgs()
{
    MsgsType msgs;
    // The list is emptied before any OnDestory runs, so a disposal that reaches this queue cannot
    // disturb the iteration.
    msgs.swap(m_pendingMsgs);
    m_pendingCount.store(0, std::memory_order_relaxed);
    for (IMsg* msg : msgs) {
        msg->OnDestory();
    }
}
