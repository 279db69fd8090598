#pragma once

#include <deque>

#include "base/mutex_wrapper.h"
#include "net/event_handler.h"
#include "net/pipe_wrapper.h"

class CACEReactor;

// How any thread wakes a reactor and hands it an event: 8-byte records
// written into a socket pair whose read end the reactor watches. On the
// reactor's thread each record becomes one ProcessHandleEvent call.
class CACEReactorNotifyPipe : public IEventHandler
{
public:
    // One record, host byte order: descriptor (-1: the reactor's message
    // queue) and the mask to dispatch.
    struct CBuffer
    {
        OS_HANDLE m_fd;
        IEventHandler::MASK m_mask;
    };

    CACEReactorNotifyPipe() = default;
    ~CACEReactorNotifyPipe() override;

    // Opens the pair and registers the read end with the reactor (reactor's thread).
    int Open(CACEReactor* reactor);
    // Unregisters (no OnClose) and closes; later records are refused.
    int Close();
    // Any thread. Never blocks the reactor's own thread, even on a full pipe.
    int Notify(IEventHandler* inEh, IEventHandler::MASK inMask);

    OS_HANDLE GetHandle() const override;
    // Reads the records that are waiting (never blocks) and dispatches them in
    // order. Always 0, so the reactor never removes the pipe on its own.
    int OnInput(OS_HANDLE inFd) override;

private:
    void Dispatch(const CBuffer& record);

    static const size_t kReadBatch = 64 * sizeof(CBuffer);

    CPipeWrapper m_pipeNotify;
    CACEReactor* m_reactor = nullptr;
    // Notify (any thread) against Close (reactor's thread).
    mutable CMutexWrapper m_writeMutex;
    OS_THREAD_ID m_ownerThread = 0;
    // Records the reactor's own thread wrote while the pipe was full.
    std::deque<CBuffer> m_overflow;
    char m_readBuffer[kReadBatch];
    size_t m_readBytes = 0;  // a partial record carried to the next read
};
