#include "net/transport/udp_port_manager.h"

#include <tuple>

#include "base/log_wrapper.h"
#include "net/network_thread_manager.h"
#include "net/transport/udp_transport.h"

bool CNetAddressCmp::operator()(const CNetAddress& a, const CNetAddress& b) const
{
    return std::make_tuple(a.GetIpAddrIn4Bytes(), a.GetPort()) < std::make_tuple(b.GetIpAddrIn4Bytes(), b.GetPort());
}

CUdpPortManager* CUdpPortManager::Instance()
{
    // The ports' own singleton first: it is then never made under our lock
    // (the singletons' lock would follow ours, while the clean-up takes ours
    // under it), and, made earlier, it is cleaned after us.
    CNetworkThreadManager::Instance();
    return CSingletonT<CUdpPortManager>::Instance();
}

CUdpPortManager::~CUdpPortManager()
{
    PortMap ports;
    {
        CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
        ports.swap(m_ports);
    }
    // Closed once the lock is let go: closing reaches reactors and transports.
    for (auto& entry : ports) {
        entry.second->Close();
    }
}

int CUdpPortManager::StartListen(IAcceptor* acceptor, IAcceptorConnectorSink* sink, const CNetAddress& local)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    const auto it = m_ports.find(local);
    if (it != m_ports.end()) {
        return it->second->StartListen(acceptor, sink, local);
    }
    CSmartPointer<CUdpPort> port(new CUdpPort(this));
    const int rv = port->StartListen(acceptor, sink, local);
    if (RV_SUCCEEDED(rv)) {
        m_ports.emplace(local, port);
    }
    return rv;
}

int CUdpPortManager::StopListen(const CNetAddress& local)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    const auto it = m_ports.find(local);
    if (it == m_ports.end()) {
        return RV_OK;
    }
    // The port may leave the map during the call.
    CSmartPointer<CUdpPort> port = it->second;
    return port->StopListen();
}

int CUdpPortManager::Connect(const CNetAddress& peer, const CNetAddress* local, CUdpTransport*& transport)
{
    // Held throughout: two threads asking for one local address must not
    // both make a port for it.
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    if (local != nullptr) {
        const auto it = m_ports.find(*local);
        if (it != m_ports.end()) {
            return it->second->Connect(peer, local, transport);
        }
    }
    CSmartPointer<CUdpPort> port(new CUdpPort(this));
    const int rv = port->Connect(peer, local, transport);
    if (RV_FAILED(rv)) {
        return rv;
    }
    if (!m_ports.emplace(port->GetLocalAddr(), port).second) {
        // Unlisted, the port would close with its last reference here.
        RV_LOG_ERROR_THIS("address taken, port=" << port->GetLocalAddr().GetPort());
        transport = nullptr;
        return RV_ERROR_FOUND;
    }
    return RV_OK;
}

void CUdpPortManager::RemovePort(CUdpPort* port)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    // By the port itself, not its bound address: a listener on port 0 is
    // entered under the address it asked for.
    size_t n = 0;
    for (auto it = m_ports.begin(); it != m_ports.end();) {
        if (it->second.Get() == port) {
            it = m_ports.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    RV_ASSERT(n == 1);
}
