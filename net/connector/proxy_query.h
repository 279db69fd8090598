// The hook through which the host application may redirect outgoing TCP
// connections.
#pragma once

#include "base/export.h"
#include <atomic>
#include <string>

#include "base/types.h"

class IProxyQuery
{
public:
    static constexpr unsigned int kHostBufferSize = 256;

    // `outHost` is a zeroed buffer of kHostBufferSize characters and `outPort`
    // is 0; the answer is used only when it is true and the port is not 0.
    virtual BOOL QueryAddress(const char* host, unsigned short port, char* outHost, unsigned short& outPort) = 0;
    virtual ~IProxyQuery() = default;

    // Installed on the JS thread, read by connectors on network threads.
    static std::atomic<IProxyQuery*> s_tcp_proxy;
};

class CNetAddress;

// Asks the installed hook where a TCP connection to `peer` is to go: true,
// with `host` and `port` set, when it names a destination.
bool QueryTcpDestination(const CNetAddress& peer, std::string& host, unsigned short& port);

// Replaces the hook (the previous one is neither deleted nor released; the
// caller keeps ownership); null removes it.
STROVIK_EXTERN_C void SetTcpProxy(IProxyQuery* hook);
