/*
 * Carries events from any thread to the reactor's thread as fixed-size records in a socket pair.
 * Notify writes a record, the reactor sees the read end become readable and calls OnInput, and
 * Dispatch passes each record to the reactor. Open must run on the reactor's thread, since Notify
 * treats that thread differently when the pipe is full. The mutex guards the pipe's handles, while
 * the overflow queue and the read buffer belong to the reactor's thread and need no lock.
 */
#include "net/ace_reactor_notify_pipe.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/tick.h"
#include "net/ace_reactor.h"

namespace {
const DWORD kPipeBufferSize = 65535;
// How long a foreign writer waits for the reactor to drain a full pipe.
const DWORD kFullPipeRetryMs = 1;
}  // namespace

static_assert(sizeof(CACEReactorNotifyPipe::CBuffer) == 8, "a notify record is 8 bytes");

CACEReactorNotifyPipe::~CACEReactorNotifyPipe()
{
    Close();
}

int CACEReactorNotifyPipe::Open(CACEReactor* reactor)
{
    RV_ASSERT(!m_reactor);
    m_reactor = reactor;
    RV_ASSERT_RETURN(m_reactor, RV_ERROR_INVALID_ARG);
    // Notify compares its caller with this thread. If another thread called Open, the reactor
    // would count as a foreign writer and could sleep on a full pipe that only it can drain.
    m_ownerThread = pthread_self();
    int rv;
    {
        // Held only while the pair is created. Registration below calls GetHandle, which takes the
        // same mutex.
        CLockObjT<CMutexWrapper> guard(m_writeMutex);
        rv = m_pipeNotify.Open(kPipeBufferSize);
    }
    if (RV_SUCCEEDED(rv)) {
        rv = m_reactor->RegisterHandler(this, IEventHandler::READ_MASK);
    }
    if (RV_SUCCEEDED(rv)) {
        RV_LOG_INFO_THIS("read_fd=" << m_pipeNotify.GetReadHandle() << ", write_fd=" << m_pipeNotify.GetWriteHandle());
        return RV_OK;
    }
    RV_LOG_INFO_THIS("failed");
    Close();
    return rv;
}

int CACEReactorNotifyPipe::Close()
{
    if (m_reactor) {
        // Done while the read handle is still open, because the reactor finds and unwatches the
        // pipe by that descriptor. It also comes before the lock below, which GetHandle takes too.
        m_reactor->RemoveHandler(this, IEventHandler::EVENT_BITS_MASK);
        m_reactor = nullptr;
    }
    m_overflow.clear();
    // A partial record must not survive into a new pair: 3 leftover bytes would shift every record
    // read after a later Open.
    m_readBytes = 0;
    // Keeps the pair from being closed while another thread is inside send.
    CLockObjT<CMutexWrapper> guard(m_writeMutex);
    return m_pipeNotify.Close();
}

OS_HANDLE CACEReactorNotifyPipe::GetHandle() const
{
    CLockObjT<CMutexWrapper> guard(m_writeMutex);
    return m_pipeNotify.GetReadHandle();
}

int CACEReactorNotifyPipe::Notify(IEventHandler* inEh, IEventHandler::MASK inMask)
{
    const bool onOwner = pthread_equal(m_ownerThread, pthread_self());
    for (;;) {
        {
            CLockObjT<CMutexWrapper> guard(m_writeMutex);
            if (m_pipeNotify.GetWriteHandle() == OS_INVALID_HANDLE) {
                RV_LOG_WARN_THIS("WriteHandle INVALID.");
                return RV_ERROR_NOT_INITIALIZED;
            }
            CBuffer record{OS_INVALID_HANDLE, inMask};
            if (inEh) {
                // Our own read end is read under the lock already held.
                OS_HANDLE fdNew = inEh == this ? m_pipeNotify.GetReadHandle() : inEh->GetHandle();
                RV_ASSERT(fdNew != OS_INVALID_HANDLE);
                // The record holds the descriptor, not the handler pointer, so the handler is
                // looked up only at dispatch.
                record.m_fd = fdNew;
            }
            if (onOwner && !m_overflow.empty()) {
                // Behind records of ours still waiting for room: keep their order.
                m_overflow.push_back(record);
                return RV_OK;
            }
            // MSG_DONTWAIT keeps a full pipe from blocking with the mutex held; MSG_NOSIGNAL turns
            // a closed read end into an error instead of SIGPIPE.
            ssize_t sendCount =
                send(m_pipeNotify.GetWriteHandle(), &record, sizeof(record), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sendCount == static_cast<ssize_t>(sizeof(record))) {
                return RV_OK;
            }
            // Only a full pipe is tried again. A short count, such as 5 of 8 bytes, ends the call
            // with an error just as any other errno does.
            if (sendCount >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                RV_LOG_ERROR("sendCount=" << static_cast<long>(sendCount) << ",fd=" << m_pipeNotify.GetWriteHandle()
                                          << ", err=" << errno);
                return RV_ERROR_UNEXPECTED;
            }
            if (onOwner) {
                // The reactor's thread cannot wait for itself: it reads this after the pipe.
                m_overflow.push_back(record);
                return RV_OK;
            }
        }
        // Sleeps with the mutex released, so the reactor can go on using the pipe. Each round
        // checks the write handle again, so a Close in the meantime ends the wait.
        Sleep(kFullPipeRetryMs);
    }
}

int CACEReactorNotifyPipe::OnInput(OS_HANDLE inFd)
{
    const OS_HANDLE readHandle = m_pipeNotify.GetReadHandle();
    RV_ASSERT(inFd == readHandle);
    for (;;) {
        // Fewer than 8 bytes are ever carried over, so at least 505 of the 512 are free, and a
        // result of 0 means end of stream, not a full buffer.
        const size_t room = sizeof(m_readBuffer) - m_readBytes;
        ssize_t readResult = recv(readHandle, m_readBuffer + m_readBytes, room, MSG_DONTWAIT);
        if (readResult <= 0) {
            if (readResult == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                RV_LOG_ERROR("readResult=" << static_cast<long>(readResult) << ",fd=" << readHandle
                                           << ",err=" << errno);
            }
            break;
        }
        m_readBytes += static_cast<size_t>(readResult);
        size_t offset = 0;
        // With 20 bytes in the buffer, two records are dispatched, offset ends at 16, and the last
        // 4 bytes move to the front for the next read.
        for (; m_readBytes - offset >= sizeof(CBuffer); offset += sizeof(CBuffer)) {
            CBuffer record;
            memcpy(&record, m_readBuffer + offset, sizeof(record));
            Dispatch(record);
        }
        memmove(m_readBuffer, m_readBuffer + offset, m_readBytes - offset);
        m_readBytes -= offset;
        // Without overflow, one call handles at most 64 records, so a flood of notifications
        // cannot starve the other descriptors. With overflow it reads on until the pipe is empty.
        if (m_overflow.empty()) {
            return RV_OK;  // the level-triggered watch calls again while records wait
        }
    }
    // Only once the pipe reads empty: the records that did not fit in it
    // were written after everything it held.
    while (!m_overflow.empty()) {
        CBuffer record = m_overflow.front();
        // Removed before dispatch because the callback may call Notify. While older records
        // remain, its record joins the end of this queue and runs in this loop; otherwise it tries
        // the pipe first.
        m_overflow.pop_front();
        Dispatch(record);
    }
    return RV_OK;
}

void CACEReactorNotifyPipe::Dispatch(const CBuffer& record)
{
    if (record.m_fd == m_pipeNotify.GetReadHandle()) {
        return;  // a bare wake-up
    }
    RV_ASSERT_RETURN_VOID(m_reactor);
    m_reactor->ProcessHandleEvent(record.m_fd, record.m_mask, 0, TRUE);
}
