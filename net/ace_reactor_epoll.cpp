/*
 * Drives one thread's handlers from an epoll set. Open builds the base state, the epoll
 * descriptor, the result array and the notify pipe in that order, and RunEventLoop may be entered
 * only after it succeeds. The base class's handler table records who wants which events, and
 * registration and removal are mirrored from it into epoll. The loop and OnHandleRemoved share the
 * result array and its two indexes, so a callback can remove a handler in the middle of a batch.
 * Other threads reach the loop through the notify pipe.
 */
#include "net/ace_reactor_epoll.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/log_wrapper.h"
#include "base/msg_queue_by_mutex.h"
#include "base/tick.h"
#include "base/timer_queue_base.h"

namespace {
// No timer, or one further away than kMaxTimerWaitMs: wait kIdleWaitMs.
const int kIdleWaitMs = 500;
const int64_t kMaxTimerWaitMs = 1000;
const DWORD kSlowPassMs = 1000;
}  // namespace

CACEReactorEpoll::~CACEReactorEpoll()
{
    // Must run in this destructor: once it ends, the OnHandleRemoved override that removal relies
    // on is gone.
    Close();
}

int CACEReactorEpoll::Open(CThreadWrapper* inBindThread)
{
    // Refused before anything is touched, so a running loop keeps its descriptor and array. Close
    // restores OS_INVALID_HANDLE, after which Open is accepted again.
    RV_ASSERT_RETURN(m_epollFd == OS_INVALID_HANDLE, RV_ERROR_ALREADY_INITIALIZED);
    int rv = CACEReactor::Open(inBindThread);
    if (RV_SUCCEEDED(rv)) {
        const int maxHandlers = m_ehRepository.GetMaxHandlers();
        RV_ASSERT(maxHandlers > 0);
        m_epollFd = epoll_create1(EPOLL_CLOEXEC);
        if (m_epollFd < 0) {
            RV_LOG_ERROR_THIS("CACEReactorEpoll::Open, epoll_create() failed! max_handler="
                              << maxHandlers << " m_epollFd=" << m_epollFd << " err=" << errno);
            m_epollFd = OS_INVALID_HANDLE;
            rv = RV_ERROR_FAILURE;
        } else {
            RV_ASSERT(!m_events);
            // Sized by the handler limit that RunEventLoop also passes to epoll_wait, so the
            // kernel cannot write past the end.
            m_events.reset(new struct epoll_event[maxHandlers]);
            // Comes last because the pipe registers itself with this reactor, which adds its read
            // end to the epoll set created above.
            rv = m_notifyPipe.Open(this);
            if (RV_FAILED(rv)) {
                RV_LOG_ERROR_THIS("CACEReactorEpoll::Open, open notify failed!");
            }
        }
    }
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("CACEReactorEpoll::Open, failed");
        Close();
        return rv;
    }
    SetLoopStarted();
    RV_LOG_INFO_THIS("CACEReactorEpoll::Open, successful, max_handler=" << m_ehRepository.GetMaxHandlers()
                                                                        << " m_fdEpoll=" << m_epollFd);
    return RV_OK;
}

int CACEReactorEpoll::Close()
{
    // The pipe goes first: it unregisters itself, and OnHandleRemoved still needs the epoll
    // descriptor for that.
    m_notifyPipe.Close();
    if (m_epollFd != OS_INVALID_HANDLE) {
        close(m_epollFd);
        m_epollFd = OS_INVALID_HANDLE;
    }
    m_events.reset();
    return CACEReactor::Close();
}

int CACEReactorEpoll::RegisterHandler(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    int rv = CACEReactor::RegisterHandler(inEh, inMask);
    // RV_ERROR_FOUND is a success code here: the descriptor was registered before and its mask was
    // replaced. A new descriptor has already been added through OnHandleRegister and needs no
    // second call.
    if (rv != RV_ERROR_FOUND) {
        return rv;
    }
    // EPOLL_CTL_MOD also checks readiness afresh, so a socket that is already writable is reported
    // when WRITE_MASK is added, even though it is edge-triggered.
    rv = DoEpollCtl_i(inEh->GetHandle(), inMask, EPOLL_CTL_MOD);
    return RV_SUCCEEDED(rv) ? RV_ERROR_FOUND : rv;
}

int CACEReactorEpoll::RemoveHandler(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    int rv = CACEReactor::RemoveHandler(inEh, inMask);
    if (rv != RV_ERROR_FOUND) {
        return rv;
    }
    CEventHandlerRepository::CElement ele;
    m_ehRepository.Find(inEh->GetHandle(), ele);
    // MOD replaces the whole event set, so it needs the bits that remain, not those removed. With
    // READ and WRITE registered and WRITE removed, the table holds READ, and EPOLLOUT drops out of
    // the watch.
    rv = DoEpollCtl_i(inEh->GetHandle(), ele.m_mask, EPOLL_CTL_MOD);
    return RV_SUCCEEDED(rv) ? RV_ERROR_FOUND : rv;
}

int CACEReactorEpoll::NotifyHandler(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    // Nothing is dispatched here. The record comes back through the loop, so even a call on the
    // reactor's own thread is handled after the caller has returned.
    return m_notifyPipe.Notify(inEh, inMask);
}

int CACEReactorEpoll::OnHandleRegister(OS_HANDLE inFd, IEventHandler::MASK inMask, const IEventHandler* /*inEh*/)
{
    return DoEpollCtl_i(inFd, inMask, EPOLL_CTL_ADD);
}

int CACEReactorEpoll::OnHandleRemoved(OS_HANDLE inFd)
{
    // A failure is logged but not returned, since the table slot is already free and there is
    // nothing to roll back.
    if (epoll_ctl(m_epollFd, EPOLL_CTL_DEL, inFd, nullptr) != 0) {
        // A descriptor closed before its removal has left the set already.
        RV_LOG_ERROR_THIS("epoll_ctl() failed! m_epollFd=" << m_epollFd << " inFd=" << inFd << " err=" << errno);
    }
    // Keep a later entry of this batch from reaching a removed or new handler.
    for (int i = m_nEventsBeginIndex + 1; i < m_nEventsEndIndex; ++i) {
        if (static_cast<OS_HANDLE>(m_events[i].data.fd) == inFd) {
            RV_LOG_WARN_THIS(" find same fd=" << inFd << " m_nEventsBeginIndex=" << m_nEventsBeginIndex
                                              << " m_nEventsEndIndex=" << m_nEventsEndIndex << " i=" << i);
            // RunEventLoop skips this value. With entry 2 of 5 being dispatched, entries 3 and 4
            // are searched; epoll reports a descriptor at most once per wait, so the first match
            // is enough.
            m_events[i].data.fd = OS_INVALID_HANDLE;
            break;
        }
    }
    return RV_OK;
}

int CACEReactorEpoll::DoEpollCtl_i(OS_HANDLE inFd, IEventHandler::MASK inMask, int inOperation)
{
    struct epoll_event event = {};
    event.events = EPOLLERR | EPOLLHUP;
    // Listeners, and the notify pipe (read in bounded batches), are level-triggered.
    if (!(inMask & IEventHandler::ACCEPT_MASK) && inFd != m_notifyPipe.GetHandle()) {
        event.events |= EPOLLET;
    }
    if (inMask & IEventHandler::CONNECT_MASK) {
        // A non-blocking connect reports its end as writability. Both events are watched because
        // the loop maps either of them to CONNECT_MASK.
        event.events |= EPOLLIN | EPOLLOUT;
    }
    if (inMask & (IEventHandler::ACCEPT_MASK | IEventHandler::READ_MASK)) {
        // A reader that stops at a short read learns this way of a FIN that
        // came in the same edge as the data.
        event.events |= EPOLLIN | EPOLLRDHUP;
    }
    if (inMask & IEventHandler::WRITE_MASK) {
        event.events |= EPOLLOUT;
    }
    event.data.u64 = static_cast<uint32_t>(inFd);
    if (epoll_ctl(m_epollFd, inOperation, inFd, &event) != 0) {
        RV_LOG_ERROR_THIS("CACEReactorEpoll::DoEpollCtl_i, epoll_ctl() failed! m_epollFd="
                          << m_epollFd << " inFd=" << inFd << " inOperation=" << inOperation << " err=" << errno);
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CACEReactorEpoll::WaitTimeout(const CTimeValueWrapper& timeToNext)
{
    if (timeToNext == CTimeValueWrapper::s_max) {
        return kIdleWaitMs;
    }
    const int64_t ms = timeToNext.GetTotalInMsec();
    // A timer 30 ms away gives 30, an overdue one 0, and one exactly 1000 ms away 1000. One at
    // 1200 ms gives 500; if nothing else happens, the next pass finds about 700 ms left and waits
    // that long.
    return ms > kMaxTimerWaitMs ? kIdleWaitMs : static_cast<int>(ms < 0 ? 0 : ms);
}

int CACEReactorEpoll::RunEventLoop()
{
    const int maxHandlers = m_ehRepository.GetMaxHandlers();
    while (!IsLoopStopped()) {
        m_est.EnsureSingleThread();
        const DWORD begin = get_tick_count();
        CTimeValueWrapper next = CTimeValueWrapper::s_max;
        if (m_timerQueue) {
            m_timerQueue->CheckExpire(&next);
        }
        const int timeout = WaitTimeout(next);
        const DWORD timerSpend = get_tick_count() - begin;

        const int n = epoll_wait(m_epollFd, m_events.get(), maxHandlers, timeout);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal is no failure. Starting the pass again fires timers that came due and
                // computes a new timeout.
                continue;
            }
            RV_LOG_ERROR_THIS("CACEReactorEpoll::RunEventLoop, epoll_wait() failed! max_handler="
                              << maxHandlers << " m_epollFd=" << m_epollFd << " nextTimeout=" << timeout
                              << " err=" << errno);
            return RV_ERROR_FAILURE;
        }
        const DWORD saveTick = get_tick_count();
        // Counted from the start of the pass, so it includes the time spent in timers as well as
        // in epoll_wait.
        const DWORD wait = saveTick - begin;

        m_nEventsEndIndex = n;
        // The position is a member, not a local, because OnHandleRemoved reads it when a callback
        // removes a handler.
        for (m_nEventsBeginIndex = 0; m_nEventsBeginIndex < m_nEventsEndIndex; ++m_nEventsBeginIndex) {
            const struct epoll_event& event = m_events[m_nEventsBeginIndex];
            const OS_HANDLE fd = event.data.fd;
            if (fd == OS_INVALID_HANDLE) {
                continue;
            }
            // An error or full hang-up overrides the other bits of the event: the handler gets
            // CLOSE_MASK alone. A peer that has only finished sending shows as EPOLLRDHUP and
            // takes the normal path below.
            if (event.events & (EPOLLERR | EPOLLHUP)) {
                RV_LOG_WARN("CACEReactorEpoll::RunEventLoop, close fd, singleFd=" << fd);
                ProcessHandleEvent(fd, IEventHandler::CLOSE_MASK, RV_ERROR_NETWORK_SOCKET_CLOSE, FALSE);
                continue;
            }
            IEventHandler::MASK mask = 0;
            if (event.events & EPOLLIN) {
                // Readable may mean a waiting connection, a finished connect or data. epoll does
                // not say which, so all three bits are passed on. EPOLLIN with EPOLLOUT still
                // makes one call, with the bits of both merged.
                mask |= IEventHandler::ACCEPT_MASK | IEventHandler::CONNECT_MASK | IEventHandler::READ_MASK;
            }
            if (event.events & EPOLLRDHUP) {
                mask |= IEventHandler::READ_HANGUP_MASK;
            }
            if (event.events & EPOLLOUT) {
                mask |= IEventHandler::CONNECT_MASK | IEventHandler::WRITE_MASK;
            }
            ProcessHandleEvent(fd, mask, 0, FALSE);
        }
        const DWORD elapsed = get_tick_count() - begin;
        // The measured time includes the wait itself: 990 ms in epoll_wait and 20 ms of callbacks
        // make 1010 and log a warning.
        if (elapsed > kSlowPassMs) {
            RV_LOG_WARN_THIS("CACEReactorEpoll::RunEventLoop,eventloop too slowly,dwBegin="
                             << elapsed << ",fdsCount=" << n << ", savetick=" << saveTick
                             << ", timer spend=" << timerSpend << ",dwWait=" << wait << ",nextTimeout=" << timeout);
        }
        m_nEventsBeginIndex = 0;
        m_nEventsEndIndex = 0;
    }
    return RV_OK;
}

int CACEReactorEpoll::StopEventLoop()
{
    RV_LOG_INFO_THIS("CACEReactorEpoll::StopEventLoop");
    StopMsgQueue();
    // Set before the wake-up. In the other order the loop could consume the record, still see
    // itself as started, and go back to a full wait.
    SetLoopStopped();
    // Wake the loop so that it leaves now, not at the end of its wait.
    m_notifyPipe.Notify(&m_notifyPipe, IEventHandler::NULL_MASK);
    return RV_OK;
}
