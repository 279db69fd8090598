// The network layer's factory for the thread manager's pool: epoll reactors
// and the reactor threads that run them. Stateless; Install() hands the one
// instance to the thread manager before the process's first Instance().
#pragma once

#include "base/thread_manager.h"

class CReactorThreadFactory final : public CThreadManager::INetworkThreadFactory
{
public:
    static void Install();

    IACEReactor* CreateNetworkReactor() override;
    int CreateReactorThread(CThreadManager::ThreadType type, IACEReactor* reactor, int cpu,
                            CThreadWrapper*& outThread) override;
};
