// A message that runs a function; tests post and send it into thread queues.
#pragma once

#include <functional>
#include <utility>

#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"

class CFuncMsg : public IMsg
{
public:
    explicit CFuncMsg(std::function<int()> work, std::function<void()> onDestroyed = nullptr)
        : m_work(std::move(work)), m_onDestroyed(std::move(onDestroyed))
    {
    }
    ~CFuncMsg() override
    {
        if (m_onDestroyed) {
            m_onDestroyed();
        }
    }

    int OnMsgHandled() override { return m_work(); }

private:
    std::function<int()> m_work;
    std::function<void()> m_onDestroyed;
};

// Runs `work` on the thread (inline when called there) and returns its result.
inline int RunOnThread(CThreadWrapper* thread, std::function<int()> work)
{
    return thread->GetMsgQueue()->Send(new CFuncMsg(std::move(work)));
}
