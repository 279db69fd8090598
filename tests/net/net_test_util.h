// Helpers of the reactor tests: the default network thread, waiting, and a
// handler over a socket pair that counts its callbacks.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "base/event_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_wrapper.h"
#include "net/ace_reactor.h"
#include "net/net_address.h"
#include "tests/support/func_msg.h"
#include "tests/support/wait_for.h"

// Event masks as the reactor tests register them.
inline const IEventHandler::MASK kRead = IEventHandler::READ_MASK;
inline const IEventHandler::MASK kWrite = IEventHandler::WRITE_MASK;
inline const IEventHandler::MASK kAll = IEventHandler::EVENT_BITS_MASK;

inline CNetAddress Loopback(unsigned short port)
{
    return CNetAddress("127.0.0.1", port);
}

inline CThreadWrapper* NetworkThread()
{
    return CThreadManager::Instance()->GetDefaultNetworkThread();
}

inline CACEReactor* NetworkReactor()
{
    return static_cast<CACEReactor*>(NetworkThread()->GetReactor());
}

// Watches one end of a non-blocking socket pair; Poke makes it readable. A
// quiet handler watches a pipe's read end instead, which never turns writable.
class PairHandler : public IEventHandler
{
public:
    explicit PairHandler(bool quiet = false)
    {
        if (quiet) {
            (void)!pipe2(m_fds, O_NONBLOCK);
        } else {
            socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, m_fds);
        }
    }
    ~PairHandler() override
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }

    OS_HANDLE GetHandle() const override { return m_fds[0]; }
    int OnInput(OS_HANDLE) override
    {
        char buffer[256];
        while (read(m_fds[0], buffer, sizeof(buffer)) > 0) {
        }
        ++inputs;
        return onInput ? onInput() : 0;
    }
    int OnOutput(OS_HANDLE) override
    {
        ++outputs;
        return onOutput ? onOutput() : 0;
    }
    int OnClose(OS_HANDLE, MASK mask) override
    {
        ++closes;
        closeMask = mask;
        return 0;
    }
    void Poke() const { (void)!write(m_fds[1], "x", 1); }

    std::atomic<int> inputs{0};
    std::atomic<int> outputs{0};
    std::atomic<int> closes{0};
    std::atomic<MASK> closeMask{0};
    std::function<int()> onInput;
    std::function<int()> onOutput;

private:
    int m_fds[2] = {-1, -1};
};

// Makes a second network thread when there is only one; the tests that
// balance connections need two (the program makes them before any test).
inline void EnsureTwoNetworkThreads()
{
    std::vector<CThreadWrapper*> threads;
    CThreadManager::Instance()->GetNetworkThreadList(threads);
    if (threads.size() < 2) {
        CThreadManager::Instance()->CreateNetworkThreadPool(1, 1);
    }
}

// Counts the firings of a timer wrapper, from any thread.
class CountingSink : public CTimerWrapperSink
{
public:
    void OnTimer(CTimerWrapper*) override { ++fired; }
    std::atomic<int> fired{0};
};

// Keeps the queue's thread inside a message until `release` is signalled;
// returns once the thread is held (false when it never got there).
inline bool HoldThread(IMsgQueue* queue, CEventWrapper& release)
{
    // Shared: the message may still start after a failed wait has returned.
    auto busy = std::make_shared<std::atomic<bool>>(false);
    queue->Post(new CFuncMsg([busy, &release] {
                    *busy = true;
                    return release.Wait();
                }),
                IMsgQueue::MP_NORMAL);
    return WaitFor([busy] { return busy->load(); });
}
