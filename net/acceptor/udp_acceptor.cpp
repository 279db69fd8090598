/*
 * Delegates listening to the shared port manager and remembers it only after a successful start,
 * so a failed start can be tried again. The saved address tells the manager which listener to
 * stop, and repeated stops do nothing.
 */
#include "net/acceptor/udp_acceptor.h"

#include "net/transport/udp_port_manager.h"

CUdpAcceptor::~CUdpAcceptor()
{
    StopListen(0);
}

int CUdpAcceptor::StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local)
{
    if (m_portManager != nullptr) {
        return RV_ERROR_ALREADY_INITIALIZED;
    }
    CUdpPortManager* manager = CUdpPortManager::Instance();
    const int rv = manager->StartListen(this, sink, local);
    if (RV_FAILED(rv)) {
        return rv;
    }
    m_portManager = manager;
    m_local = local;
    return RV_OK;
}

int CUdpAcceptor::StopListen(int /*reason*/)
{
    if (m_portManager != nullptr) {
        m_portManager->StopListen(m_local);
        m_portManager = nullptr;
    }
    return RV_OK;
}
