// The IConnector of the base connection types: makes the inner connector for
// the type, lets the host application redirect the destination, starts the
// inner connect and forwards its outcome as its own. An inner connector that
// fails at once is reported as 20004 from a zero-delay timer, never inside
// AsyncConnect. Used on one thread (a network thread, under the thread-proxy
// connector); reference counted.
#pragma once

#include <memory>

#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/timer_handler.h"
#include "net/connection_types.h"
#include "net/connector/connector.h"

class CThreadWrapper;
class ITransport;

class CConnectorWrapper : public IConnector, public ITimerHandler, public CReferenceControlT<CMutexWrapper>
{
public:
    CConnectorWrapper() = default;
    ~CConnectorWrapper() override;
    CConnectorWrapper(const CConnectorWrapper&) = delete;
    CConnectorWrapper& operator=(const CConnectorWrapper&) = delete;

    // 10003 when already initialised; 10008 for a type without an inner connector.
    int Initialize(ConnType type);

    uint32_t AddReference() override;
    uint32_t ReleaseReference() override;
    // `timeout` and `name` are not used here.
    void AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer, CTimeValueWrapper* timeout,
                      const std::string& name, CNetAddress* local) override;
    void CancelConnect() override;
    // The failure report after the inner connector failed at once.
    void OnTimeout(const CTimeValueWrapper& now, LPVOID arg) override;

    // From the inner connector.
    void OnConnectIndication(int result, ITransport* transport, IInternalConnector* inner);

private:
    void Close_i();

    IAcceptorConnectorSink* m_sink = nullptr;
    CThreadWrapper* m_timerThread = nullptr;
    std::unique_ptr<IInternalConnector> m_connector;
    bool m_closed = true;
};
