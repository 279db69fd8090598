/*
 * Builds epoll reactors and wraps each in a joinable reactor thread; CreateReactorThread owns the
 * reactor from the moment of the call, whatever the outcome.
 */
#include "net/reactor_thread_factory.h"

#include <memory>
#include <new>

#include "net/ace_reactor_epoll.h"
#include "net/reactor_thread.h"

void CReactorThreadFactory::Install()
{
    static CReactorThreadFactory factory;
    CThreadManager::SetNetworkThreadFactory(&factory);
}

IACEReactor* CReactorThreadFactory::CreateNetworkReactor()
{
    // Null when out of memory; Initialize then refuses it with RV_ERROR_INVALID_ARG.
    return new (std::nothrow) CACEReactorEpoll();
}

int CReactorThreadFactory::CreateReactorThread(CThreadManager::ThreadType type, IACEReactor* reactor, int cpu,
                                               CThreadWrapper*& outThread)
{
    std::unique_ptr<CReactorThread> thread(new (std::nothrow) CReactorThread());
    if (!thread) {
        // No thread exists to own the reactor, so it is deleted here; after Initialize has taken
        // it, the thread's destructor does that.
        delete reactor;
        return RV_ERROR_OUT_OF_MEMORY;
    }
    int rv = thread->Initialize(reactor);
    if (RV_FAILED(rv)) {
        return rv;
    }
    rv = thread->Create(type, CThreadManager::TF_JOINABLE, cpu);
    if (RV_FAILED(rv)) {
        return rv;
    }
    outThread = thread.release();
    return RV_OK;
}
