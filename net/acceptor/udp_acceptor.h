// Listens on a UDP address through the shared port of that address: the
// port indicates every new peer to the sink as a new UDP transport, with
// this acceptor as the id. Runs on a network thread, as the port requires.
#pragma once

#include "net/acceptor/acceptor_base.h"
#include "net/net_address.h"

class CUdpPortManager;

class CUdpAcceptor : public CAcceptorBase
{
public:
    CUdpAcceptor() = default;
    ~CUdpAcceptor() override;

    // 0; 10003 when listening already; or the port manager's result.
    int StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local) override;
    // Always 0.
    int StopListen(int reason) override;

private:
    // Set exactly while listening.
    CUdpPortManager* m_portManager = nullptr;
    CNetAddress m_local;
};
