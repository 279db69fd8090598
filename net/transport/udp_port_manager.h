// The process-wide registry of shared UDP ports, one per local address.
// Called on network threads; the map is guarded by a recursive lock, since
// a port leaving from inside StopListen comes back through RemovePort.
#pragma once

#include <map>

#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "base/smart_pointer.h"
#include "net/net_address.h"
#include "net/transport/udp_port.h"

// Orders addresses by IPv4 address, then port; the host name is no part of it.
struct CNetAddressCmp
{
    bool operator()(const CNetAddress& a, const CNetAddress& b) const;
};

class CUdpPortManager
{
public:
    static CUdpPortManager* Instance();
    ~CUdpPortManager();
    CUdpPortManager(const CUdpPortManager&) = delete;
    CUdpPortManager& operator=(const CUdpPortManager&) = delete;

    int StartListen(IAcceptor* acceptor, IAcceptorConnectorSink* sink, const CNetAddress& local);
    // Always 0.
    int StopListen(const CNetAddress& local);
    // Without `local` (or with one no port has) a new port of its own.
    int Connect(const CNetAddress& peer, const CNetAddress* local, CUdpTransport*& transport);
    // From a port left with neither a listener nor a transport.
    void RemovePort(CUdpPort* port);

private:
    friend class CSingletonT<CUdpPortManager>;
    CUdpPortManager() = default;

    using PortMap = std::map<CNetAddress, CSmartPointer<CUdpPort>, CNetAddressCmp>;

    PortMap m_ports;
    CRecursiveMutexWrapper m_mutex;
};
