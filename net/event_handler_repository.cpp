/*
 * Keeps one slot per descriptor in an array that Open allocates and Close frees. Bind fills a
 * slot, Find copies it out, UnBind empties it, and FillFdSets turns the occupied slots into select
 * sets. Handlers are neither called nor deleted here, and nothing locks, so callers must keep to
 * one thread or lock themselves.
 */
#include "net/event_handler_repository.h"

#include <sys/resource.h>

#include <new>

#include "base/log_wrapper.h"

namespace {
const int kMaxHandlers = 2048;
}  // namespace

int CEventHandlerRepository::SetRlimit(int /*resource*/, int wanted, int& actual)
{
    actual = wanted;
    return RV_OK;
}

int CEventHandlerRepository::Open()
{
    RV_ASSERT_RETURN(!m_handlers, RV_ERROR_ALREADY_INITIALIZED);
    int maxHandlers = 0;
    SetRlimit(RLIMIT_NOFILE, kMaxHandlers, maxHandlers);
    m_handlers.reset(new (std::nothrow) CElement[maxHandlers]);
    if (!m_handlers) {
        return RV_ERROR_OUT_OF_MEMORY;
    }
    m_maxHandlers = maxHandlers;
    return RV_OK;
}

int CEventHandlerRepository::Close()
{
    m_handlers.reset();
    m_maxHandlers = 0;
    return RV_OK;
}

int CEventHandlerRepository::Find(OS_HANDLE inFd, CElement& outEle) const
{
    // Tested before the range: without a table the limit is 0, and every descriptor would be
    // reported as an invalid argument instead.
    if (!m_handlers) {
        return RV_ERROR_NOT_INITIALIZED;
    }
    if (!IsVaildHandle(inFd)) {
        return RV_ERROR_INVALID_ARG;
    }
    if (m_handlers[inFd].IsCleared()) {
        return RV_ERROR_NOT_FOUND;
    }
    outEle = m_handlers[inFd];
    return RV_OK;
}

int CEventHandlerRepository::Bind(OS_HANDLE inFd, const CElement& inEle)
{
    if (!IsVaildHandle(inFd)) {
        RV_LOG_WARN_THIS("inFd=" << inFd);
        return RV_ERROR_INVALID_ARG;
    }
    RV_ASSERT_RETURN(!inEle.IsCleared(), RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(m_handlers, RV_ERROR_NOT_INITIALIZED);
    const bool replaced = !m_handlers[inFd].IsCleared();
    // The new mask replaces the old one and is not merged with it. The element is stored even when
    // RV_ERROR_FOUND is returned.
    m_handlers[inFd] = inEle;
    return replaced ? RV_ERROR_FOUND : RV_OK;
}

int CEventHandlerRepository::UnBind(OS_HANDLE inFd)
{
    RV_ASSERT_RETURN(IsVaildHandle(inFd), RV_ERROR_INVALID_ARG);
    RV_ASSERT_RETURN(m_handlers, RV_ERROR_NOT_INITIALIZED);
    m_handlers[inFd].Clear();
    return RV_OK;
}

int CEventHandlerRepository::FillFdSets(fd_set& inReadFds, fd_set& inWriteFds, fd_set& inExceptFds) const
{
    int maxFd = -1;
    for (OS_HANDLE fd = 0; fd < m_maxHandlers; ++fd) {
        if (!m_handlers[fd].IsCleared()) {
            FdSet_s(inReadFds, inWriteFds, inExceptFds, fd, m_handlers[fd], maxFd);
        }
    }
    return maxFd;
}

void CEventHandlerRepository::FdSet_s(fd_set& inReadFds, fd_set& inWriteFds, fd_set& /*inExceptFds*/,
                                      OS_HANDLE inFd, const CElement& inEle, int& ioMaxFd)
{
    // FD_SET past FD_SETSIZE would write outside the fixed-size set. Leaving before the maximum is
    // raised keeps descriptor 1500, say, out of FillFdSets' result too.
    if (inFd >= FD_SETSIZE) {
        return;
    }
    if (inFd > ioMaxFd) {
        ioMaxFd = inFd;
    }
    // A pending connect goes into both sets: success shows as writable, failure as readable and
    // writable.
    if (inEle.m_mask & (IEventHandler::READ_MASK | IEventHandler::ACCEPT_MASK | IEventHandler::CONNECT_MASK)) {
        FD_SET(inFd, &inReadFds);
    }
    if (inEle.m_mask & (IEventHandler::WRITE_MASK | IEventHandler::CONNECT_MASK)) {
        FD_SET(inFd, &inWriteFds);
    }
}
