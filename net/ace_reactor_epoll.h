#pragma once

#include <sys/epoll.h>

#include <memory>

#include "base/time_value_wrapper.h"
#include "net/ace_reactor.h"
#include "net/ace_reactor_notify_pipe.h"

// The reactor every network thread runs. Each pass fires the thread's due
// timers, waits in epoll until the next timer (500 ms when there is none or
// it is more than 1000 ms away), and dispatches the ready descriptors.
// Registrations are edge-triggered (listeners level-triggered), so handlers
// drain their sockets until the call would block, or past a budget notify
// themselves to read on in a later pass.
class CACEReactorEpoll : public CACEReactor
{
public:
    CACEReactorEpoll() = default;
    ~CACEReactorEpoll() override;

    int Open(CThreadWrapper* inBindThread) override;
    int RegisterHandler(IEventHandler* inEh, IEventHandler::MASK inMask) override;
    int RemoveHandler(IEventHandler* inEh, IEventHandler::MASK inMask) override;
    int NotifyHandler(IEventHandler* inEh, IEventHandler::MASK inMask) override;
    int RunEventLoop() override;
    // Any thread: refuses further posts, stops the loop and wakes it.
    int StopEventLoop() override;
    int Close() override;

    // The wait of one pass in milliseconds, from the time to the next timer.
    static int WaitTimeout(const CTimeValueWrapper& timeToNext);

protected:
    int OnHandleRemoved(OS_HANDLE inFd) override;
    int OnHandleRegister(OS_HANDLE inFd, IEventHandler::MASK inMask, const IEventHandler* inEh) override;

private:
    int DoEpollCtl_i(OS_HANDLE inFd, IEventHandler::MASK inMask, int inOperation);

    OS_HANDLE m_epollFd = OS_INVALID_HANDLE;
    std::unique_ptr<struct epoll_event[]> m_events;
    CACEReactorNotifyPipe m_notifyPipe;
    // The batch being dispatched; both 0 between batches.
    int m_nEventsBeginIndex = 0;
    int m_nEventsEndIndex = 0;
};
