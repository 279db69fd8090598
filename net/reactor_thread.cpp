/*
 * Runs a reactor's loop as a thread body and ties the two queues to its lifetime. Initialize must
 * come before Create, and Stop makes the running loop return. Queues and reactor are opened once,
 * in Create for the main type and in OnThreadInit for the others. After the loop the queues are
 * drained, the reactor is closed and the queues are deleted, in that order.
 */
#include "net/reactor_thread.h"

#include "base/log_wrapper.h"
#include "base/thread_drain.h"
#include "net/ace_reactor.h"
#include "net/network_thread_manager.h"

CReactorThread::~CReactorThread()
{
    // The message queue was given a plain pointer to the reactor, so it goes first. After a
    // completed run the queues are already gone and this does nothing.
    OnRelease();
    m_reactor.reset();
}

int CReactorThread::Initialize(IACEReactor* inReactor)
{
    // On either refusal here the reactor is not taken over and still belongs to the caller.
    RV_ASSERT_RETURN(!m_reactor, RV_ERROR_ALREADY_INITIALIZED);
    RV_ASSERT_RETURN(inReactor, RV_ERROR_INVALID_ARG);
    m_reactor.reset(inReactor);
    return RV_OK;
}

void CReactorThread::CreateTimerAndEventQueue()
{
    RV_ASSERT(!m_eventQueue);
    RV_ASSERT(!m_timerQueue);
    m_eventQueue.reset(new CMsgQueueReactor(m_reactor.get()));
    m_timerQueue.reset(new COrderedListTimerQueue());
}

int CReactorThread::OpenReactor()
{
    CreateTimerAndEventQueue();
    int rv = m_reactor->Open(this);
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("m_reactor->Open() failed! rv=" << rv);
    }
    return rv;
}

int CReactorThread::Create(CThreadManager::ThreadType type, CThreadManager::ThreadFlag flag, int cpu)
{
    int rv = CThreadWrapper::Create(type, flag, cpu);
    if (RV_SUCCEEDED(rv) && type == CThreadManager::TT_MAIN) {
        RV_ASSERT_RETURN(m_reactor, RV_ERROR_NOT_INITIALIZED);
        rv = OpenReactor();
    }
    return rv;
}

void CReactorThread::OnThreadInit()
{
    RV_ASSERT_RETURN_VOID(m_reactor);
    if (GetType() == CThreadManager::TT_MAIN) {
        return;
    }
    if (RV_FAILED(OpenReactor())) {
        RV_ASSERT(FALSE);
    }
}

void CReactorThread::OnThreadRun()
{
    RV_ASSERT_RETURN_VOID(m_reactor);
    RV_LOG_INFO_THIS("Begin.");
    m_reactor->RunEventLoop();
    // With the reactor still open: deletions unregister their handlers.
    DrainThreadQueues(*m_eventQueue, m_timerQueue.get());
    m_reactor->Close();
    OnRelease();
    RV_LOG_INFO_THIS("End.");
}

void CReactorThread::OnRelease()
{
    m_eventQueue.reset();
    m_timerQueue.reset();
}

int CReactorThread::Stop(CTimeValueWrapper* /*timeout*/)
{
    RV_ASSERT_RETURN(m_reactor, RV_ERROR_NOT_INITIALIZED);
    // Posts are refused before the loop is told to end, so that none is accepted for a loop
    // already leaving.
    MarkStopped();
    return m_reactor->StopEventLoop();
}

int CReactorThread::GetThreadLoad(DWORD& load)
{
    return CNetworkThreadManager::Instance()->GetThreadLoad(GetId(), load);
}
