// The identity that connectors and acceptors share, and the callback through
// which either reports a connection.
#pragma once

#include "base/reference_control.h"

class ITransport;

class IAcceptorConnectorId : public IReferenceControl
{
public:
    // True for a connector, false for an acceptor.
    virtual BOOL IsConnector() const = 0;
};

class IAcceptorConnectorSink
{
public:
    // One connect attempt's outcome, or one accepted connection: result 0 with
    // the connected transport, or a reason with none. The transport comes
    // without a reference: the receiver takes the first one.
    virtual void OnConnectIndication(int result, ITransport* transport, IAcceptorConnectorId* id) = 0;
    virtual ~IAcceptorConnectorSink() = default;
};
