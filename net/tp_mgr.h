// The connection factory: every outgoing connection and every listener of
// the library is made here. It builds the connector or acceptor stack for a
// connection type and always wraps it in a thread-proxy connector or
// acceptor, so that the work runs on a network thread and results reach the
// caller as its thread strategy asks. It also passes on the network-thread
// services. Holds no state; callable from any thread.
#pragma once

#include <string>
#include <vector>

#include "base/singleton.h"
#include "net/connection_types.h"

class IAcceptor;
class IConnector;
class IDetectionConnector;
class IMsg;
class ITransport;

class CTPMgr
{
public:
    static CTPMgr* Instance();

    CTPMgr(const CTPMgr&) = delete;
    CTPMgr& operator=(const CTPMgr&) = delete;

    // The caller gets one reference on the thread-proxy connector.
    int Connect(ConnType type, IConnector*& outConnector, ThreadStrategy strategy);
    // An empty detection connector, without a thread proxy: it runs on the
    // caller's thread. The caller gets one reference.
    int MConnect(IDetectionConnector*& outConnector);
    // The caller gets one reference on the thread-proxy acceptor; TCP, UDP
    // and TP over both listen here, other types answer 10008.
    int Listen(ConnType type, IAcceptor*& outAcceptor, ThreadStrategy strategy, LBStrategy lb);

    // The unwrapped stacks, one reference for the caller.
    int CreateBaseConnector(ConnType type, IConnector*& out, ThreadStrategy strategy);
    int CreateTPConnector(ConnType type, IConnector*& out, ThreadStrategy strategy);
    int CreateBaseAcceptor(ConnType type, IAcceptor*& out, ThreadStrategy strategy, LBStrategy lb);
    int CreateTPAcceptor(ConnType type, IAcceptor*& out, ThreadStrategy strategy, LBStrategy lb);

    // Moves a transport to the network thread `threadId`; `msg` (may be null)
    // runs there once the transport does. Called on the transport's current
    // network thread: the move takes the socket off that thread's reactor.
    int Rebind(ITransport& transport, OS_THREAD_ID threadId, IMsg* msg);
    int GetBindThreadId(ITransport& transport, OS_THREAD_ID& threadId);
    int GetThreadLoad(OS_THREAD_ID threadId, DWORD& load);
    void GetThreadOfLeastLoad(OS_THREAD_ID& threadId, DWORD* load);
    // Only on a network thread (10015 elsewhere).
    int GetThreadOfLeastLeadWithGroupID(const std::string& groupId, OS_THREAD_ID& threadId, BOOL increase,
                                        DWORD* load);
    int ResetGroupIDWithThread(const std::string& groupId);
    // Leaves the list unchanged.
    int GetLocalIPList(std::vector<std::string>& list);

    // The application's proxy, passed to the proxy manager.
    int SetProxyInfo(const std::string& host, unsigned short port, const std::string& user,
                     const std::string& password);
    BOOL HaveProxy();

private:
    friend class CSingletonT<CTPMgr>;
    CTPMgr() = default;
};
