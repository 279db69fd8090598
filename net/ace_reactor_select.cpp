#include "net/ace_reactor_select.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/timer_queue_base.h"

namespace {
// A timer under kMaxTimerWaitSec whole seconds away bounds the wait, which
// is at least kMinWaitUsec into its second; otherwise a pass waits kIdleWait.
const long kMaxTimerWaitSec = 1;
const int kMinWaitUsec = 40000;
const CTimeValueWrapper kIdleWait(1L);
}  // namespace

CACEReactorSelect::~CACEReactorSelect()
{
    Close();
}

int CACEReactorSelect::Open(CThreadWrapper* inBindThread)
{
    // Closing on a second Open would pull the table from under a running loop.
    RV_ASSERT_RETURN(m_notifyPipe.GetHandle() == OS_INVALID_HANDLE, RV_ERROR_ALREADY_INITIALIZED);
    int rv = CACEReactor::Open(inBindThread);
    if (RV_SUCCEEDED(rv)) {
        rv = m_notifyPipe.Open(this);
    }
    if (RV_FAILED(rv)) {
        Close();
        RV_LOG_ERROR_THIS("CACEReactorSelect::Open, failed! rv=" << rv);
        return rv;
    }
    SetLoopStarted();
    RV_LOG_INFO_THIS("CACEReactorSelect::Open()");
    return RV_OK;
}

int CACEReactorSelect::Close()
{
    m_notifyPipe.Close();
    return CACEReactor::Close();
}

int CACEReactorSelect::NotifyHandler(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    return m_notifyPipe.Notify(inEh, inMask);
}

int CACEReactorSelect::OnHandleRegister(OS_HANDLE inFd, IEventHandler::MASK /*inMask*/, const IEventHandler* /*inEh*/)
{
    if (inFd >= FD_SETSIZE) {
        // It could never be put into a descriptor set, so it would never be dispatched.
        RV_LOG_WARN_THIS("inFd=" << inFd << " is beyond select's FD_SETSIZE=" << FD_SETSIZE);
        return RV_ERROR_INVALID_ARG;
    }
    return RV_OK;
}

int CACEReactorSelect::OnHandleRemoved(OS_HANDLE /*inFd*/)
{
    return RV_OK;
}

CTimeValueWrapper CACEReactorSelect::WaitTime(const CTimeValueWrapper& timeToNext)
{
    if (timeToNext.GetSec() > kMaxTimerWaitSec) {
        return kIdleWait;
    }
    return CTimeValueWrapper(timeToNext.GetSec(), std::max(timeToNext.GetUsec(), kMinWaitUsec));
}

int CACEReactorSelect::RunEventLoop()
{
    while (!IsLoopStopped()) {
        m_est.EnsureSingleThread();
        CTimeValueWrapper next = CTimeValueWrapper::s_max;
        if (m_timerQueue) {
            m_timerQueue->CheckExpire(&next);
        }
        const CTimeValueWrapper wait = WaitTime(next);
        struct timeval timeout = {wait.GetSec(), wait.GetUsec()};

        fd_set readFds;
        fd_set writeFds;
        fd_set exceptFds;
        FD_ZERO(&readFds);
        FD_ZERO(&writeFds);
        FD_ZERO(&exceptFds);
        const int nMaxFd = m_ehRepository.FillFdSets(readFds, writeFds, exceptFds);
        RV_ASSERT(nMaxFd >= 0);
        const int n = select(nMaxFd + 1, &readFds, &writeFds, &exceptFds, &timeout);
        if (n == 0 || (n < 0 && errno == EINTR)) {
            continue;
        }
        if (n < 0) {
            const int err = errno;
            RV_LOG_ERROR_THIS("CACEReactorSelect::RunEventLoop, select() failed! nMaxFd="
                              << nMaxFd << " err=" << err << ",reason=" << strerror(err));
            continue;
        }
        int remaining = n;
        ProcessFdSets_i(readFds, IEventHandler::ACCEPT_MASK | IEventHandler::CONNECT_MASK | IEventHandler::READ_MASK,
                        remaining, nMaxFd);
        if (remaining > 0) {
            ProcessFdSets_i(writeFds, IEventHandler::CONNECT_MASK | IEventHandler::WRITE_MASK, remaining, nMaxFd);
        }
    }
    return RV_OK;
}

void CACEReactorSelect::ProcessFdSets_i(fd_set& inFdSet, IEventHandler::MASK inMask, int& remaining, int maxFd)
{
    for (OS_HANDLE fd = 0; fd <= maxFd; ++fd) {
        // Looked up each time: a callback may remove handlers, or close the reactor.
        CEventHandlerRepository::CElement ele;
        if (!FD_ISSET(fd, &inFdSet) || m_ehRepository.Find(fd, ele) != RV_OK) {
            continue;
        }
        --remaining;
        ProcessHandleEvent(fd, inMask, 0, FALSE);
    }
}

int CACEReactorSelect::StopEventLoop()
{
    // Posts from now on are refused: what the thread runs as it ends is
    // what was queued before.
    StopMsgQueue();
    SetLoopStopped();
    // A record naming the pipe itself only wakes the loop.
    m_notifyPipe.Notify(&m_notifyPipe, IEventHandler::NULL_MASK);
    return RV_OK;
}
