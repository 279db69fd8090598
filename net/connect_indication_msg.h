// Carries one connect indication of a thread-proxy connector or acceptor to
// the thread that delivers it. The message keeps the proxy and the transport
// alive until it is gone.
//
// ThreadProxyType supplies IsStopped() (re-checked here, on the delivering
// thread) and TakeSinkForIndication(): the connector hands its sink over and
// stops, since it delivers one connection; the acceptor keeps listening.
#pragma once

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/smart_pointer.h"
#include "net/acceptor_connector_id.h"
#include "net/transport/transport.h"

template <class ThreadProxyType>
class COnConnectIndicationMsgT : public IMsg
{
public:
    COnConnectIndicationMsgT(ThreadProxyType* threadProxy, int result, ITransport* transport)
        : m_threadProxy(threadProxy), m_result(result), m_transport(transport)
    {
    }

    int OnMsgHandled() override
    {
        if (m_threadProxy->IsStopped()) {
            RV_LOG_WARN("stopped. m_threadProxy=" << m_threadProxy.Get());
            if (m_transport.Get() != nullptr) {
                m_transport->Disconnect(RV_ERROR_NOT_INITIALIZED);
            }
            return RV_OK;
        }
        IAcceptorConnectorSink* sink = m_threadProxy->TakeSinkForIndication();
        RV_ASSERT_RETURN(sink, RV_OK);
        sink->OnConnectIndication(m_result, m_transport.Get(), m_threadProxy.Get());
        return RV_OK;
    }

private:
    CSmartPointer<ThreadProxyType> m_threadProxy;
    int m_result;
    CSmartPointer<ITransport> m_transport;
};
