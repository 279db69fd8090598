/*
 * Wraps one inner connector in the asynchronous connect contract. AsyncConnect opens an attempt,
 * which ends in one of three ways: the inner connector's OnConnectIndication, the zero-delay
 * timer, or CancelConnect. Each of them goes through Close_i, where m_closed makes sure an attempt
 * is torn down once. Initialize has to succeed before AsyncConnect, because the inner connector
 * does the work.
 */
#include "net/connector/connector_wrapper.h"

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_queue.h"
#include "net/connector/proxy_connector.h"
#include "net/connector/proxy_query.h"
#include "net/connector/tcp_connector.h"
#include "net/connector/udp_connector.h"
#include "net/transport/tcp_transport.h"
#include "net/transport/udp_transport.h"

CConnectorWrapper::~CConnectorWrapper()
{
    Close_i();
}

uint32_t CConnectorWrapper::AddReference()
{
    return CReferenceControlT<CMutexWrapper>::AddReference();
}

uint32_t CConnectorWrapper::ReleaseReference()
{
    return CReferenceControlT<CMutexWrapper>::ReleaseReference();
}

int CConnectorWrapper::Initialize(ConnType type)
{
    RV_ASSERT_RETURN(m_connector == NULL, RV_ERROR_ALREADY_INITIALIZED);
    switch (type) {
    case CT_TCP:
        m_connector.reset(new CTcpConnector<CConnectorWrapper, CTcpTransport, CTcpSocket>(*this));
        return RV_OK;
    case CT_UDP:
        m_connector.reset(new CUdpConnector<CConnectorWrapper, CUdpTransport, CUdpSocket>(*this));
        return RV_OK;
    case CT_TCP_PROXY:
        m_connector.reset(new CProxyConnectorT<CConnectorWrapper, CTcpTransport, CTcpSocket>(*this));
        return RV_OK;
    default:
        RV_LOG_ERROR_THIS("invalid type=" << type);
        return RV_ERROR_INVALID_ARG;
    }
}

void CConnectorWrapper::AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer,
                                     CTimeValueWrapper* /*timeout*/, const std::string& /*name*/,
                                     CNetAddress* local)
{
    RV_ASSERT(m_closed);
    // Opened before the inner connect starts: while m_closed is set, Close_i returns without
    // stopping anything.
    m_closed = false;
    m_sink = sink;
    CNetAddress target = peer;

    std::string host;
    unsigned short port = 0;
    // Only the copy is redirected, so the caller's peer stays as it was; when the query gives no
    // destination, the copy still equals peer.
    if (QueryTcpDestination(peer, host, port)) {
        target.Set(host.c_str(), port);
        RV_LOG_INFO_THIS("proxy ip=" << host << ",port=" << port);
    }

    RV_LOG_INFO_THIS("Sink=" << sink << ", m_connector=" << m_connector.get());
    RV_ASSERT_RETURN_VOID(m_connector);
    // -1 means the inner connector will report nothing, so from here on the wrapper owes the sink
    // the failure itself.
    if (m_connector->Connect(target, local) != -1) {
        return;
    }
    // Remembered so that Close_i cancels on the queue that holds the timer.
    m_timerThread = CThreadManager::Instance()->GetCurrentThread();
    ITimerQueue* queue = m_timerThread != nullptr ? m_timerThread->GetTimerQueue() : nullptr;
    RV_ASSERT_RETURN_VOID(queue);
    queue->Schedule(this, nullptr, CTimeValueWrapper::s_zero, 1);
}

void CConnectorWrapper::OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/)
{
    // The queue is done with a one-shot timer once it calls us.
    m_timerThread = nullptr;
    // Closed before the sink is told, since the sink may start a new AsyncConnect from its
    // callback and that expects a closed wrapper.
    Close_i();
    if (m_sink != nullptr) {
        m_sink->OnConnectIndication(RV_ERROR_NETWORK_CONNECT_ERROR, nullptr, this);
    }
}

void CConnectorWrapper::OnConnectIndication(int result, ITransport* transport, IInternalConnector* inner)
{
    RV_ASSERT(inner == m_connector.get());
    Close_i();
    if (m_sink == nullptr) {
        // Nobody takes the transport: the first reference ends it.
        CSmartPointer<ITransport> orphan(transport);
        return;
    }
    m_sink->OnConnectIndication(result, transport, this);
}

void CConnectorWrapper::CancelConnect()
{
    Close_i();
    m_sink = nullptr;
}

void CConnectorWrapper::Close_i()
{
    if (m_closed) {
        return;
    }
    // Set before the inner Close, so that a call coming back in from there returns at once.
    m_closed = true;
    if (m_connector) {
        m_connector->Close();
    }
    if (m_timerThread != nullptr) {
        ITimerQueue* queue = m_timerThread->GetTimerQueue();
        if (queue != nullptr) {
            queue->Cancel(this);
        }
        m_timerThread = nullptr;
    }
}
