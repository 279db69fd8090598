#pragma once

#include <sys/select.h>

#include "base/time_value_wrapper.h"
#include "net/ace_reactor.h"
#include "net/ace_reactor_notify_pipe.h"

// A reactor over select, for a reactor thread in place of the epoll one.
// It keeps no backend state: every pass builds its descriptor sets from the
// handler table, then dispatches a read pass over all ready descriptors in
// ascending order and a write pass after it. Readiness is level-triggered;
// errors and hang-ups show as readability. Only descriptors below FD_SETSIZE
// (1024) can be registered.
class CACEReactorSelect : public CACEReactor
{
public:
    CACEReactorSelect() = default;
    ~CACEReactorSelect() override;

    // A second Open fails with 10003 and changes nothing.
    int Open(CThreadWrapper* inBindThread) override;
    // Any thread.
    int NotifyHandler(IEventHandler* inEh, IEventHandler::MASK inMask) override;
    int RunEventLoop() override;
    // Any thread: stops the loop and wakes it; the message queue still takes posts.
    int StopEventLoop() override;
    int Close() override;

    // The wait of one pass, from the time to the next timer: that time when
    // it is under 2 s (at least 40 ms into its second), else 1 s.
    static CTimeValueWrapper WaitTime(const CTimeValueWrapper& timeToNext);

protected:
    int OnHandleRemoved(OS_HANDLE inFd) override;
    int OnHandleRegister(OS_HANDLE inFd, IEventHandler::MASK inMask, const IEventHandler* inEh) override;

private:
    void ProcessFdSets_i(fd_set& inFdSet, IEventHandler::MASK inMask, int& remaining, int maxFd);

    CACEReactorNotifyPipe m_notifyPipe;
};
