#pragma once

#include <atomic>
#include <list>

#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/time_value_wrapper.h"

// FIFO message queue owned by one thread. It takes no lock of its own:
// subclasses wrap the list operations in theirs so that any thread may post.
// Popping, processing and disposal run on the owner thread only.
class CMsgQueueBase : public IMsgQueue
{
public:
    using MsgsType = std::list<IMsg*>;

    CMsgQueueBase();
    ~CMsgQueueBase() override;
    CMsgQueueBase(const CMsgQueueBase&) = delete;
    CMsgQueueBase& operator=(const CMsgQueueBase&) = delete;

    int Post(IMsg* msg, IMsgQueue::MsgPriority priority) override;
    int Send(IMsg* msg) override;
    DWORD GetPendingCount() override;

    // From now on posts and sends are refused and their messages disposed of.
    void Stop();
    // Makes the calling thread the owner, so that its Send runs inline.
    void Reset2CurrentThreadId();

    int PopPendingMsgs(MsgsType& outMsgs, DWORD inMaxCount, DWORD* remaining);
    int PopOnePendingMsg(IMsg*& outMsg, DWORD* remaining);
    void ProcessMsgs(const MsgsType& msgs);
    void ProcessOneMsg(IMsg* inMsg);
    // Disposes of every pending message without running it.
    void DestoryPendingMsgs();

private:
    MsgsType m_pendingMsgs;
    // Read without the lock by GetPendingCount (heartbeat, reactor).
    std::atomic<DWORD> m_pendingCount{0};
    std::atomic<OS_THREAD_ID> m_threadId{0};
    std::atomic<bool> m_stopped{false};
    CTimeValueWrapper m_lastBacklogCheck;
};
