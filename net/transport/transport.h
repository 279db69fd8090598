// A connected byte-message channel and its callbacks. Transports stack: the
// thread proxy and the TP session are at once the sink of the transport below
// them and a transport to their own user.
#pragma once

#include "base/data_package.h"
#include "base/reference_control.h"
#include "net/connection_types.h"

// How SendDataByUDP delivers. A ttl of 0 makes any flag a plain datagram;
// any value other than these two means reliable data on a channel.
enum DataFlag : DWORD {
    DF_DATAGRAM = 0,
    DF_RELIABLE = 3,
};

class ITransport;

// Callbacks of an opened transport, on the thread that drives it.
class ITransportSink
{
public:
    // `data` is valid only during the call; a sink that keeps it duplicates it.
    virtual void OnReceive(CDataPackage& data, ITransport* transport) = 0;
    // The transport takes data again after a send answered 10013.
    virtual void OnSend(ITransport* transport) = 0;
    // The connection ended without the user asking; the transport is already
    // closed and has forgotten its sink.
    virtual void OnDisconnect(int reason, ITransport* transport) = 0;
    virtual ~ITransportSink() = default;
};

// Held through CSmartPointer. OpenWithSink starts delivery (a null sink is
// refused with 10008; a later call only replaces the sink). SendData answers
// 0 when it took all of `data` (the package stays the caller's), 10013 when it
// can take nothing more now (on TCP the read pointer is advanced past what
// went out; OnSend follows), 10009 once closed, 20001 on a socket error
// (OnDisconnect(20001) follows). Disconnect is never answered by OnDisconnect.
class ITransport : public IReferenceControl
{
public:
    virtual int OpenWithSink(ITransportSink* sink) = 0;
    virtual ITransportSink* GetSink() const = 0;
    virtual int SendData(CDataPackage& data) = 0;
    // Only transports that carry datagrams, or forward them, look at the rest.
    virtual int SendDataByUDP(CDataPackage& data, DataFlag /*flag*/, int /*ttl*/, unsigned char /*byChannelID*/)
    {
        return SendData(data);
    }
    // Unknown codes: 10008, or forwarded by stacked transports.
    virtual int SetOption(unsigned int code, void* arg) = 0;
    virtual int GetOption(unsigned int code, void* arg) = 0;
    virtual int Disconnect(int reason) = 0;
};
