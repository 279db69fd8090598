#pragma once

#include <atomic>

#include "base/mutex_wrapper.h"
#include "base/stop_flag.h"
#include "net/event_handler.h"
#include "net/event_handler_repository.h"

class CThreadWrapper;
class CMsgQueueByMutex;
class CTimerQueueBase;

// The reactor of one network thread: turns descriptor readiness into handler
// callbacks on that thread. Only NotifyHandler, StopEventLoop and posts into
// the thread's queue come from other threads.
class IACEReactor
{
public:
    virtual int Open(CThreadWrapper* inBindThread) = 0;
    // 0 new registration, 10012 changed registration (the mask is replaced).
    virtual int RegisterHandler(IEventHandler* inEh, IEventHandler::MASK inMask) = 0;
    // 0 removed completely (or nothing to remove), 10012 some event bits remain.
    virtual int RemoveHandler(IEventHandler* inEh, IEventHandler::MASK inMask) = 0;
    // Dispatches `inMask` to the handler on the reactor's thread; a null
    // handler with EVENTQUEUE_MASK makes it run its message queue.
    virtual int NotifyHandler(IEventHandler* inEh, IEventHandler::MASK inMask) = 0;
    virtual int RunEventLoop() = 0;
    virtual int StopEventLoop() = 0;
    virtual int Close() = 0;
    virtual ~IACEReactor() = default;
};

// What both readiness backends share: binding to the thread, the handler
// table, registration and removal, and the dispatch of one event. Backends
// keep their watch set in step through OnHandleRegister (before the table is
// written) and OnHandleRemoved (after the slot was freed).
class CACEReactor : public IACEReactor
{
public:
    CACEReactor() = default;
    CACEReactor(const CACEReactor&) = delete;
    CACEReactor& operator=(const CACEReactor&) = delete;

    int Open(CThreadWrapper* inBindThread) override;
    int RegisterHandler(IEventHandler* inEh, IEventHandler::MASK inMask) override;
    int RemoveHandler(IEventHandler* inEh, IEventHandler::MASK inMask) override;
    int Close() override;

    // Dispatches one event; descriptor -1 with EVENTQUEUE_MASK runs the
    // thread's messages. The result is informative only.
    int ProcessHandleEvent(OS_HANDLE inFd, IEventHandler::MASK inMask, int inReason, BOOL fromNotify);
    virtual DWORD GetPendingEventsCount();

protected:
    virtual int OnHandleRemoved(OS_HANDLE inFd) = 0;
    virtual int OnHandleRegister(OS_HANDLE inFd, IEventHandler::MASK inMask, const IEventHandler* inEh) = 0;

    // Any thread: refuses further posts, unless Close let the queue go.
    void StopMsgQueue();
    int RemoveHandleWithoutFinding_i(OS_HANDLE inFd, const CEventHandlerRepository::CElement& inEle,
                                     IEventHandler::MASK inMask);
    // The loop runs while started; StopEventLoop stops it from another thread.
    bool IsLoopStopped() const { return m_loopStopped.load(std::memory_order_acquire); }
    void SetLoopStarted() { m_loopStopped.store(false, std::memory_order_release); }
    void SetLoopStopped() { m_loopStopped.store(true, std::memory_order_release); }

    CEnsureSingleThread m_est;
    CMsgQueueByMutex* m_msgQueue = nullptr;
    CTimerQueueBase* m_timerQueue = nullptr;
    CThreadWrapper* m_thread = nullptr;
    CEventHandlerRepository m_ehRepository;

private:
    int ProcessQueueEvent(IEventHandler::MASK inMask);

    // StopMsgQueue on the stopping thread against Close here: once closed,
    // the thread may release its queues at any time.
    CMutexWrapper m_bindMutex;

    std::atomic<bool> m_loopStopped{true};
};
