// A listener that hands every inbound connection to its sink.
#pragma once

#include "net/acceptor_connector_id.h"
#include "net/net_address.h"

class IAcceptor : public IAcceptorConnectorId
{
public:
    virtual int StartListen(IAcceptorConnectorSink* sink, const CNetAddress& local) = 0;
    virtual int StopListen(int reason) = 0;
};
