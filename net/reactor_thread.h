#pragma once

#include <memory>

#include "base/ordered_list_timer_queue.h"
#include "base/thread_wrapper.h"
#include "net/msg_queue_reactor.h"

class IACEReactor;

// A network thread: owns a reactor, the thread's message queue and its timer
// queue, and runs the reactor's loop as its body. Other threads reach it only
// through its message queue and the reactor's NotifyHandler.
class CReactorThread : public CThreadWrapper
{
public:
    CReactorThread() = default;
    ~CReactorThread() override;

    // Takes ownership of the reactor.
    int Initialize(IACEReactor* inReactor);
    int Create(CThreadManager::ThreadType type, CThreadManager::ThreadFlag flag, int cpu) override;
    // Asks the loop to end (it wakes at once) and refuses further posts; does not wait.
    int Stop(CTimeValueWrapper* timeout) override;
    void OnThreadInit() override;
    void OnThreadRun() override;
    // Deletes the queues; pending messages are disposed of without running.
    void OnRelease() override;
    // The connections the network thread manager counts on this thread.
    int GetThreadLoad(DWORD& load) override;
    IMsgQueue* GetMsgQueue() override { return m_eventQueue.get(); }
    IACEReactor* GetReactor() override { return m_reactor.get(); }
    ITimerQueue* GetTimerQueue() override { return m_timerQueue.get(); }

    void CreateTimerAndEventQueue();

private:
    int OpenReactor();

    std::unique_ptr<IACEReactor> m_reactor;
    std::unique_ptr<CMsgQueueReactor> m_eventQueue;
    std::unique_ptr<COrderedListTimerQueue> m_timerQueue;
};
