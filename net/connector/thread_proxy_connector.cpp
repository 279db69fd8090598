/*
 * Carries one connect attempt from the caller's thread to a network thread and its outcome back.
 * AsyncConnect reaches AsyncConnect_i directly or through a posted message; that starts the
 * wrapped connector and then the timer. The wrapped connector's result and the time-out both end
 * in OnConnectIndication, which calls the sink on the spot or posts a message through m_userGate.
 * The sink pointer and the stopped flag are atomic because both threads use them, while a running
 * attempt's timer and wrapped connector are handled on the network thread.
 */
#include "net/connector/thread_proxy_connector.h"

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_queue.h"
#include "net/connect_indication_msg.h"
#include "net/current_thread.h"
#include "net/msg_del.h"
#include "net/transport/bind_thread_opt_param.h"
#include "net/transport/thread_proxy_transport.h"

// Copies of the caller's arguments, so that the time-out and the local
// address are never null on the network thread.
class CThreadProxyConnector::CAsyncConnectMsg : public IMsg
{
public:
    // A null time-out becomes s_zero, which AsyncConnect_i treats as no time limit.
    CAsyncConnectMsg(CThreadProxyConnector* connector, const CNetAddress& peer, CTimeValueWrapper* timeout,
                     const std::string& name, CNetAddress* local)
        : m_connector(connector),
          m_peer(peer),
          m_timeout(timeout != nullptr ? *timeout : CTimeValueWrapper::s_zero),
          m_name(name),
          m_local(local != nullptr ? *local : CNetAddress())
    {
    }

    int OnMsgHandled() override
    {
        m_connector->AsyncConnect_i(m_peer, &m_timeout, m_name, &m_local);
        return RV_OK;
    }

private:
    // Holds a reference, so the connector is still there when the message runs, even if the caller
    // has released it by then.
    CSmartPointer<CThreadProxyConnector> m_connector;
    CNetAddress m_peer;
    CTimeValueWrapper m_timeout;
    std::string m_name;
    CNetAddress m_local;
};

class CThreadProxyConnector::CCancelConnectMsg : public IMsg
{
public:
    explicit CCancelConnectMsg(CThreadProxyConnector* connector) : m_connector(connector) {}

    int OnMsgHandled() override
    {
        m_connector->CancelConnect_i();
        return RV_OK;
    }

private:
    CSmartPointer<CThreadProxyConnector> m_connector;
};

CThreadProxyConnector::CThreadProxyConnector(DWORD type, ThreadStrategy strategy, IConnector* lower)
    : m_type(type), m_threadStrategy(strategy), m_lowerConnector(lower)
{
}

CThreadProxyConnector::~CThreadProxyConnector()
{
    // Released while connecting: the wrapped connector must not report to us.
    if (m_lowerConnector.Get() != nullptr) {
        m_lowerConnector->CancelConnect();
    }
    // The timer queue was given a plain pointer to this object, so an armed timer must go before
    // the memory does.
    CancelTimer();
}

uint32_t CThreadProxyConnector::AddReference()
{
    return CReferenceControlT<CMutexWrapper>::AddReference();
}

uint32_t CThreadProxyConnector::ReleaseReference()
{
    return CReferenceControlT<CMutexWrapper>::ReleaseReference();
}

void CThreadProxyConnector::AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer,
                                         CTimeValueWrapper* timeout, const std::string& name, CNetAddress* local)
{
    RV_LOG_INFO_THIS("inPeerAddress=" << peer.GetWholeAddress(FALSE, 0) << ", inLocalAddress="
                                      << (local != nullptr ? local->GetWholeAddress(FALSE, 0) : "null")
                                      << ", sink=" << sink << ", inLowerConnector=" << m_lowerConnector.Get());
    RV_ASSERT(sink != NULL);
    // One attempt at a time: the flag starts true, and only a cancel or a delivered result sets it
    // again.
    RV_ASSERT(m_stoppedFlag);
    m_sink = sink;
    m_stoppedFlag = false;
    m_userThread = CThreadManager::Instance()->GetCurrentThread();
    // On a network thread nothing is posted and the gate stays shut; the two thread pointers end
    // up equal, which is what OnConnectIndication later compares.
    if (IsNetworkThread(m_userThread)) {
        m_networkThread = m_userThread;
        AsyncConnect_i(peer, timeout, name, local);
        return;
    }
    // Opened before the message is posted, as the network thread may have a result before Post
    // even returns.
    m_userGate.Open(m_userThread);
    m_networkThread = CThreadManager::Instance()->GetDefaultNetworkThread();
    RV_ASSERT_RETURN_VOID(m_networkThread);
    m_networkThread->GetMsgQueue()->Post(new CAsyncConnectMsg(this, peer, timeout, name, local),
                                         IMsgQueue::MP_NORMAL);
}

void CThreadProxyConnector::AsyncConnect_i(const CNetAddress& peer, CTimeValueWrapper* timeout,
                                           const std::string& name, CNetAddress* local)
{
    if (m_lowerConnector.Get() == nullptr) {
        RV_LOG_WARN_THIS("cancelled, no connector");
        return;
    }
    m_lowerConnector->AsyncConnect(this, peer, timeout, name, local);
    // m_timerArmed records whether Schedule succeeded, so CancelTimer goes to the queue only when
    // there is something to remove.
    if (timeout != nullptr && *timeout > CTimeValueWrapper::s_zero) {
        ITimerQueue* queue = m_networkThread->GetTimerQueue();
        RV_ASSERT_RETURN_VOID(queue);
        m_timerArmed = RV_SUCCEEDED(queue->Schedule(this, nullptr, *timeout, 1));
    }
}

void CThreadProxyConnector::OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/)
{
    // Cleared first, so that CancelTimer, reached again through OnConnectIndication below, does
    // not try to cancel a timer that has already fired.
    m_timerArmed = false;
    // The caller may have cancelled while its CCancelConnectMsg is still queued; the time-out then
    // reports nothing.
    if (IsStopped() || m_lowerConnector.Get() == nullptr) {
        return;
    }
    // Stopped before the time-out is reported, so that the same attempt does not go on to produce
    // a second result.
    m_lowerConnector->CancelConnect();
    OnConnectIndication(RV_ERROR_NETWORK_CONNECT_TIMEOUT, nullptr, m_lowerConnector.Get());
}

void CThreadProxyConnector::CancelTimer()
{
    if (!m_timerArmed) {
        return;
    }
    m_timerArmed = false;
    ITimerQueue* queue = m_networkThread != nullptr ? m_networkThread->GetTimerQueue() : nullptr;
    if (queue != nullptr) {
        queue->Cancel(this);
    }
}

void CThreadProxyConnector::BindToNetworkThread(ITransport* transport)
{
    CBindThreadOptParam param(m_networkThread, LB_CURRENT_THREAD, std::string());
    transport->SetOption(TP_OPT_BIND_THREAD, &param);
}

IAcceptorConnectorSink* CThreadProxyConnector::TakeSinkForIndication()
{
    // The exchange hands the sink out once: a second taker, or one that comes after a cancel, gets
    // null. The flag is set before the sink is called, so a CancelConnect made inside the callback
    // returns early.
    IAcceptorConnectorSink* sink = m_sink.exchange(nullptr);
    m_stoppedFlag = true;
    m_userGate.Close();
    return sink;
}

void CThreadProxyConnector::OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* /*id*/)
{
    CancelTimer();
    // Keeps a transport that nobody takes from lingering.
    CSmartPointer<ITransport> held(transport);

    // A caller on a network thread connects on that thread. Compared, not
    // read: a caller that cancelled may have ended its thread.
    if (m_threadStrategy != TS_USER_THREAD || m_userThread == m_networkThread) {
        if (result == RV_OK) {
            BindToNetworkThread(transport);
        }
        IAcceptorConnectorSink* sink = TakeSinkForIndication();
        // Null after a cancel: nobody is told, and `held` drops its reference on return.
        if (sink != nullptr) {
            sink->OnConnectIndication(result, transport, this);
        }
        return;
    }

    CThreadProxyTransport* proxy = nullptr;
    if (result == RV_OK) {
        proxy = new CThreadProxyTransport(m_type, transport, m_userThread, m_networkThread);
        // If this fails, its code replaces RV_OK, so the caller gets an error with a null
        // transport. The message is posted on failure too, because the caller still waits for an
        // outcome.
        const int rv = transport->OpenWithSink(proxy);
        if (RV_FAILED(rv)) {
            delete proxy;
            proxy = nullptr;
            result = rv;
        } else {
            RV_LOG_INFO_THIS("bind thread, inTransport=" << transport << ", transport proxy=" << proxy
                                                         << ", thread=" << m_networkThread->GetId()
                                                         << ", sink=" << m_sink.load());
            BindToNetworkThread(transport);
        }
    }
    // A caller that cancelled meanwhile may have ended its thread: the
    // refused message takes the proxy, and with it the real transport.
    m_userGate.Post(new COnConnectIndicationMsgT<CThreadProxyConnector>(this, result, proxy));
}

void CThreadProxyConnector::CancelConnect()
{
    RV_LOG_INFO_THIS("m_stoppedflag=" << IsStopped() << ", sink=" << m_sink.load());
    // Cancelling twice, or after the result was handed over, does nothing.
    if (IsStopped()) {
        return;
    }
    RV_ASSERT(m_userThread == nullptr || IsEqualCurrentThread(m_userThread->GetId()));
    // Cleared here and not by the posted message, so a result that arrives before that message
    // runs finds no sink to call.
    m_sink = nullptr;
    m_stoppedFlag = true;
    m_userGate.Close();
    if (IsEqualCurrentThread(m_networkThread->GetId())) {
        CancelConnect_i();
        return;
    }
    m_networkThread->GetMsgQueue()->Post(new CCancelConnectMsg(this), IMsgQueue::MP_NORMAL);
}

void CThreadProxyConnector::CancelConnect_i()
{
    if (m_lowerConnector.Get() != nullptr) {
        m_lowerConnector->CancelConnect();
        // Later calls of AsyncConnect_i and OnTimeout see the null pointer and return early.
        m_lowerConnector = nullptr;
    }
    CancelTimer();
}

void CThreadProxyConnector::OnReferenceDestory()
{
    RV_ASSERT(m_stoppedFlag);
    // Even on the network thread the deletion waits for the current call
    // chain to unwind: the last release may come from inside a callback.
    if (m_networkThread != nullptr) {
        (new CMsgDelT<CThreadProxyConnector>(this))->Launch(m_networkThread);
        return;
    }
    // Without a network thread AsyncConnect_i has never run, so no timer or wrapped connect can
    // refer to this object.
    delete this;
}
