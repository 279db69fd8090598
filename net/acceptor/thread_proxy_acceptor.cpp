#include "net/acceptor/thread_proxy_acceptor.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/event_wrapper.h"
#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/connect_indication_msg.h"
#include "net/current_thread.h"
#include "net/msg_del.h"
#include "net/network_thread_manager.h"
#include "net/transport/bind_thread_opt_param.h"
#include "net/transport/thread_proxy_transport.h"

namespace {

// The rendezvous of a start that the user thread waits for, bounded: a
// waiter that gives up abandons it, and the network thread then skips it.
struct CListenCall
{
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_abandoned = false;
    int m_result = RV_ERROR_NOT_AVAILABLE;

    // The first outcome counts.
    void Finish(int result)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished) {
            return;
        }
        m_result = result;
        m_finished = true;
        m_done.notify_all();
    }
};

} // namespace

class CThreadProxyAcceptor::CStartListenMsg : public IMsg
{
public:
    CStartListenMsg(CThreadProxyAcceptor* acceptor, const CNetAddress& local, std::shared_ptr<CListenCall> call)
        : m_acceptor(acceptor), m_local(local), m_call(std::move(call))
    {
    }
    // A dropped message still ends the wait.
    ~CStartListenMsg() override { m_call->Finish(RV_ERROR_NOT_AVAILABLE); }

    int OnMsgHandled() override
    {
        std::unique_lock<std::mutex> lock(m_call->m_mutex);
        if (m_call->m_abandoned) {
            m_call->m_finished = true;
            return RV_ERROR_TIMEOUT;
        }
        lock.unlock();
        const int rv = m_acceptor->StartListen_i(m_local);
        m_call->Finish(rv);
        return rv;
    }

private:
    CSmartPointer<CThreadProxyAcceptor> m_acceptor;
    CNetAddress m_local;
    std::shared_ptr<CListenCall> m_call;
};

class CThreadProxyAcceptor::CStopListenMsg : public IMsg
{
public:
    CStopListenMsg(CThreadProxyAcceptor* acceptor, int reason) : m_acceptor(acceptor), m_reason(reason) {}

    int OnMsgHandled() override { return m_acceptor->StopListen_i(m_reason); }

private:
    CSmartPointer<CThreadProxyAcceptor> m_acceptor;
    int m_reason;
};

CThreadProxyAcceptor::CThreadProxyAcceptor(DWORD connType, ThreadStrategy threadStrategy, LBStrategy lbStrategy,
                                           IAcceptor* realAcceptor)
    : m_connType(connType), m_threadStrategy(threadStrategy), m_lbStrategy(lbStrategy), m_realAcceptor(realAcceptor)
{
}

CThreadProxyAcceptor::~CThreadProxyAcceptor()
{
    // The real acceptor must not report to a deleted sink.
    if (m_realAcceptor.Get() != nullptr) {
        m_realAcceptor->StopListen(0);
    }
}

int CThreadProxyAcceptor::StartListen_i(const CNetAddress& local)
{
    return m_realAcceptor->StartListen(this, local);
}

int CThreadProxyAcceptor::StopListen_i(int reason)
{
    return m_realAcceptor->StopListen(reason);
}

int CThreadProxyAcceptor::StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local)
{
    RV_ASSERT_RETURN(IsStopped(), RV_ERROR_ALREADY_INITIALIZED);
    RV_ASSERT(sink != NULL);
    m_userThread = CThreadManager::Instance()->GetCurrentThread();
    // Stored first, so that a connection accepted at once finds them.
    m_userSink = sink;
    m_stoppedFlag = false;

    int rv = RV_OK;
    if (IsNetworkThread(m_userThread)) {
        m_networkThread = m_userThread;
        rv = StartListen_i(local);
    } else {
        m_userGate.Open(m_userThread);
        m_networkThread = CThreadManager::Instance()->GetDefaultNetworkThread();
        rv = m_networkThread != nullptr ? SendStartListen(local) : RV_ERROR_NOT_AVAILABLE;
    }
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("CThreadProxyAcceptor::StartListen, listen failed. rv=" << rv);
        m_userSink = nullptr;
        m_stoppedFlag = true;
        m_userGate.Close();
    }
    return rv;
}

int CThreadProxyAcceptor::SendStartListen(const CNetAddress& local)
{
    auto call = std::make_shared<CListenCall>();
    const int rv = m_networkThread->GetMsgQueue()->Post(new CStartListenMsg(this, local, call), IMsgQueue::MP_NORMAL);
    if (RV_FAILED(rv)) {
        return rv;
    }
    std::unique_lock<std::mutex> lock(call->m_mutex);
    if (!call->m_done.wait_for(lock, std::chrono::seconds(kStartListenTimeoutSec),
                               [&call] { return call->m_finished; })) {
        call->m_abandoned = true;
        return RV_ERROR_TIMEOUT;
    }
    return call->m_result;
}

int CThreadProxyAcceptor::StopListen(int reason)
{
    RV_ASSERT(m_userThread == nullptr || IsEqualCurrentThread(m_userThread->GetId()));
    if (IsStopped()) {
        return RV_OK;
    }
    m_stoppedFlag = true;
    m_userSink = nullptr;
    m_userGate.Close();
    if (IsEqualCurrentThread(m_networkThread->GetId())) {
        return StopListen_i(reason);
    }
    if (m_networkThread->IsStopped()) {
        return RV_OK;
    }
    return m_networkThread->GetMsgQueue()->Post(new CStopListenMsg(this, reason), IMsgQueue::MP_NORMAL);
}

void CThreadProxyAcceptor::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/)
{
    RV_ASSERT(RV_SUCCEEDED(result));
    // A transport that is not delivered ends with this reference.
    CSmartPointer<ITransport> held(transport);
    RV_ASSERT_RETURN_VOID(transport);

    std::string groupId;
    if (m_lbStrategy == LB_GROUP) {
        transport->GetOption(TP_OPT_GROUP_ID, &groupId);
    }
    CThreadWrapper* chosen = m_networkThread;
    const int rv = CNetworkThreadManager::Instance()->LoadBalance(chosen, m_lbStrategy, groupId);
    RV_ASSERT(RV_SUCCEEDED(rv));
    RV_ASSERT_RETURN_VOID(chosen);

    CThreadProxyTransport* proxy = nullptr;
    // A user on a network thread listens on that thread. Compared, not read:
    // a user that stopped listening may have ended its thread.
    if (m_threadStrategy == TS_USER_THREAD && m_userThread != m_networkThread) {
        proxy = new CThreadProxyTransport(m_connType, transport, m_userThread, chosen);
        if (RV_FAILED(transport->OpenWithSink(proxy))) {
            delete proxy;
            return;
        }
    }

    CBindThreadOptParam param(chosen, m_lbStrategy, groupId);
    if (proxy != nullptr) {
        // The chosen thread waits until the indication is queued, so that no
        // receive of the proxy can reach the user thread before it.
        std::shared_ptr<CEventWrapper> queued;
        if (chosen != m_networkThread) {
            queued = std::make_shared<CEventWrapper>();
            param.SetSyncEvent(queued);
        }
        transport->SetOption(TP_OPT_BIND_THREAD, &param);
        // A user that stopped listening meanwhile may have ended its thread:
        // the refused message takes the proxy, and with it the real transport.
        m_userGate.Post(new COnConnectIndicationMsgT<CThreadProxyAcceptor>(this, result, proxy));
        if (queued) {
            queued->Signal();
        }
        return;
    }
    if (chosen != m_networkThread) {
        // Delivered on the chosen thread once the transport runs there.
        param.AddMsg(new COnConnectIndicationMsgT<CThreadProxyAcceptor>(this, result, transport));
        transport->SetOption(TP_OPT_BIND_THREAD, &param);
        return;
    }
    transport->SetOption(TP_OPT_BIND_THREAD, &param);
    IAcceptorConnectorSink* sink = m_userSink.load();
    if (sink != nullptr && !IsStopped()) {
        sink->OnConnectIndication(result, transport, this);
    }
}

void CThreadProxyAcceptor::OnReferenceDestory()
{
    RV_ASSERT(IsStopped());
    // Even on the network thread the deletion waits for the current call
    // chain to unwind: the last release may come from inside a callback.
    if (m_networkThread != nullptr) {
        (new CMsgDelT<CThreadProxyAcceptor>(this))->Launch(m_networkThread);
        return;
    }
    delete this;
}
