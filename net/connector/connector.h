// What callers hold to make an outgoing connection, and the narrow interface
// of the inner connectors (TCP, UDP, proxy) that do the work.
#pragma once

#include <string>

#include "base/time_value_wrapper.h"
#include "net/acceptor_connector_id.h"
#include "net/connection_types.h"
#include "net/net_address.h"

// The outcome arrives later in the sink's OnConnectIndication, never inside
// AsyncConnect, exactly once unless CancelConnect comes first.
class IConnector : public IAcceptorConnectorId
{
public:
    BOOL IsConnector() const override { return TRUE; }
    // `timeout` and `local` may be null.
    virtual void AsyncConnect(IAcceptorConnectorSink* sink, const CNetAddress& peer, CTimeValueWrapper* timeout,
                              const std::string& name, CNetAddress* local) = 0;
    virtual void CancelConnect() = 0;
};

// A connector that reaches one destination over candidate roads tried one
// after another; made by the connection factory (type 33, or MConnect).
class IDetectionConnector : public IConnector
{
public:
    // Appends a candidate road of connection type `type`; `timeout` is not used.
    virtual int AddConnection(ConnType type, const CNetAddress& peer, CTimeValueWrapper* timeout) = 0;
    // Tries the candidates as they stand; `timeout` (may be null) is shared
    // out among them. One indication at most, with this connector as its id.
    virtual void StartDetectionConnect(IAcceptorConnectorSink* sink, CTimeValueWrapper* timeout,
                                       const std::string& name) = 0;
};

// Inner connectors are templates over their upper object, which receives the
// outcome through a plain OnConnectIndication(result, transport, inner).
class IInternalConnector
{
public:
    // 0: started (or waiting for the name lookup), the upper object hears the
    // outcome later; -1: failed at once, nothing will be reported.
    virtual int Connect(const CNetAddress& peer, CNetAddress* local) = 0;
    // Stops whatever is under way; returns 0.
    virtual int Close() = 0;
    virtual ~IInternalConnector() = default;
};
