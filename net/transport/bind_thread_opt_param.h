// The argument of TP_OPT_BIND_THREAD: the network thread to move a transport
// to, the balancing strategy and group it is counted under there, and what
// runs on that thread once the transport is registered with its reactor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/event_wrapper.h"
#include "base/log_wrapper.h"
#include "base/msg.h"
#include "net/connection_types.h"

class CThreadWrapper;

class CBindThreadOptParam
{
public:
    CBindThreadOptParam(CThreadWrapper* thread, LBStrategy lb, const std::string& groupId)
        : m_thread(thread), m_lbStrategy(lb), m_groupId(groupId)
    {
        RV_ASSERT(m_thread);
    }
    // Messages that no bind took over are disposed of without running.
    ~CBindThreadOptParam()
    {
        for (IMsg* msg : m_msgs) {
            msg->OnDestory();
        }
    }
    CBindThreadOptParam(const CBindThreadOptParam&) = delete;
    CBindThreadOptParam& operator=(const CBindThreadOptParam&) = delete;

    // The target thread waits for the event once the messages ran, so that
    // the setter can queue its own work first. Shared: the waiter's wait is
    // bounded and must not outlive the setter's signal.
    void SetSyncEvent(std::shared_ptr<CEventWrapper> event) { m_syncEvent = std::move(event); }
    // The messages are run (OnMsgHandled, then OnDestory) last added first;
    // they pass to the transport only when the bind posts to another thread.
    // The parameter owns them until then.
    void AddMsg(IMsg* msg)
    {
        if (msg != nullptr) {
            m_msgs.push_back(msg);
        }
    }

    CThreadWrapper* m_thread;
    LBStrategy m_lbStrategy;
    std::string m_groupId;
    std::shared_ptr<CEventWrapper> m_syncEvent;
    std::vector<IMsg*> m_msgs;
};
