// The network side's road to the user thread of a thread-proxy half (the
// transport, the connector, the acceptor). The user thread may end as soon
// as its user has stopped the half, while the half itself lives on until it
// is deleted on its network thread: closing the gate waits for a post under
// way, and nothing is posted after it. The user side opens and closes it;
// Post and IsOpen run on any thread.
#pragma once

#include "base/mutex_wrapper.h"

class CThreadWrapper;
class IMsg;

class CUserThreadGate
{
public:
    CUserThreadGate() = default;
    CUserThreadGate(const CUserThreadGate&) = delete;
    CUserThreadGate& operator=(const CUserThreadGate&) = delete;

    void Open(CThreadWrapper* userThread);
    void Close();
    // Open, and the user thread is not stopping.
    bool IsOpen() const;
    // Posts `msg` to the user thread while open; otherwise destroys it and
    // returns false.
    bool Post(IMsg* msg);

private:
    mutable CMutexWrapper m_mutex;
    // Null while closed.
    CThreadWrapper* m_userThread = nullptr;
};
