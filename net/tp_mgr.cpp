/*
 * Builds connection stacks from the inside out. The low 16 bits of a type choose the base
 * connector or acceptor, the attribute bits decide whether a TP layer goes on top, and Connect and
 * Listen add the thread proxy last. Each layer is handed to the next with one reference, which the
 * receiving method must give back, by a smart pointer or an explicit release. The thread services
 * below look up the network thread manager, and Rebind turns a thread id into the option that
 * moves a transport.
 */
#include "net/tp_mgr.h"

#include "base/log_wrapper.h"
#include "base/smart_pointer.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/acceptor/tcp_acceptor.h"
#include "net/acceptor/thread_proxy_acceptor.h"
#include "net/acceptor/udp_acceptor.h"
#include "net/connector/connector_wrapper.h"
#include "net/connector/detection_connector.h"
#include "net/connector/proxy_manager.h"
#include "net/connector/thread_proxy_connector.h"
#include "net/current_thread.h"
#include "net/network_thread_manager.h"
#include "net/tp/tcp_tp_client.h"
#include "net/tp/tcp_tp_server.h"
#include "net/tp/udp_tp_client.h"
#include "net/tp/udp_tp_server.h"
#include "net/transport/bind_thread_opt_param.h"
#include "net/transport/transport.h"

namespace {

// Hands `object` out with one reference for the caller.
template <class Interface, class Object>
void HandOut(Interface*& out, Object* object)
{
    // The reference is added before any smart pointer in the calling method lets go, so the object
    // survives that method's return.
    object->AddReference();
    out = object;
}

} // namespace

CTPMgr* CTPMgr::Instance()
{
    // The network thread manager is brought up before the factory itself, since the stacks made
    // here run on its threads.
    CNetworkThreadManager::Instance();
    return CSingletonT<CTPMgr>::Instance();
}

int CTPMgr::Connect(ConnType type, IConnector*& outConnector, ThreadStrategy strategy)
{
    RV_ASSERT(outConnector == NULL);
    IConnector* inner = nullptr;
    // One attribute bit is enough to take the TP road; a plain type goes straight to the base
    // connector.
    const int rv = OS_BIT_ENABLED(type, CT_ATTR_MASK) ? CreateTPConnector(type, inner, strategy)
                                                      : CreateBaseConnector(type, inner, strategy);
    if (RV_FAILED(rv)) {
        // On failure outConnector stays null and no reference is owed.
        return rv;
    }
    HandOut(outConnector, new CThreadProxyConnector(type, strategy, inner));
    // This gives back the reference the create call handed to this method; from here on the inner
    // stack lives as long as its proxy needs it.
    inner->ReleaseReference();
    return RV_OK;
}

int CTPMgr::CreateBaseConnector(ConnType type, IConnector*& out, ThreadStrategy /*strategy*/)
{
    RV_ASSERT(OS_BIT_DISABLED(type, CT_ATTR_MASK));
    // Detection is built here rather than by the wrapper, because it holds two candidate roads
    // instead of one connection type.
    if (type == CT_TCP_DETECTION) {
        // The proxy road first, then the direct one; the destination comes
        // with AsyncConnect.
        CSmartPointer<CDetectionConnector> detection(new CDetectionConnector());
        CTimeValueWrapper none;
        detection->AddConnection(CT_TCP_PROXY, CNetAddress(), &none);
        detection->AddConnection(CT_TCP, CNetAddress(), &none);
        HandOut(out, detection.Get());
        return RV_OK;
    }
    if (type != CT_TCP && type != CT_UDP && type != CT_TCP_PROXY) {
        RV_LOG_ERROR_THIS("invalid type=" << type);
        return RV_ERROR_INVALID_ARG;
    }
    // The smart pointer frees the wrapper if Initialize fails; on success the reference added by
    // HandOut outlives it.
    CSmartPointer<CConnectorWrapper> wrapper(new CConnectorWrapper());
    const int rv = wrapper->Initialize(type);
    if (RV_FAILED(rv)) {
        return rv;
    }
    HandOut(out, wrapper.Get());
    return RV_OK;
}

int CTPMgr::MConnect(IDetectionConnector*& outConnector)
{
    RV_ASSERT(outConnector == NULL);
    HandOut(outConnector, new CDetectionConnector());
    return RV_OK;
}

int CTPMgr::CreateTPConnector(ConnType type, IConnector*& out, ThreadStrategy strategy)
{
    CSmartPointer<IConnector> base;
    // The mask strips the attribute bits, which CreateBaseConnector asserts are absent. ParaOut
    // receives the reference that came with the base, so base releases it on every return path.
    const int rv = CreateBaseConnector(type & 0xFFFF, base.ParaOut(), strategy);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // The whole constant is compared, not just tested for a common bit, so a type sharing only
    // some of the bits does not match. TCP is tried first and would win if a type carried both
    // patterns.
    if ((type & CT_TP_TCP) == CT_TP_TCP) {
        HandOut(out, new CTPConnectorT<CTcpTPClient>(base.Get()));
        return RV_OK;
    }
    if ((type & CT_TP_UDP) == CT_TP_UDP) {
        HandOut(out, new CTPConnectorT<CUdpTPClient>(base.Get()));
        return RV_OK;
    }
    RV_LOG_ERROR_THIS("can't create the connector, type=" << type);
    return RV_ERROR_INVALID_ARG;
}

int CTPMgr::Listen(ConnType type, IAcceptor*& outAcceptor, ThreadStrategy strategy, LBStrategy lb)
{
    RV_LOG_INFO_THIS("type=" << type << ", inThreadStrategy=" << strategy << ", inLBStrategy=" << lb);
    RV_ASSERT(outAcceptor == NULL);
    IAcceptor* inner = nullptr;
    const int rv = OS_BIT_ENABLED(type, CT_ATTR_MASK) ? CreateTPAcceptor(type, inner, strategy, lb)
                                                      : CreateBaseAcceptor(type, inner, strategy, lb);
    if (RV_FAILED(rv)) {
        return rv;
    }
    // The proxy gets the full type, attribute bits included, along with both strategies, while the
    // inner acceptor was already chosen by type.
    HandOut(outAcceptor, new CThreadProxyAcceptor(type, strategy, lb, inner));
    inner->ReleaseReference();
    return RV_OK;
}

int CTPMgr::CreateBaseAcceptor(ConnType type, IAcceptor*& out, ThreadStrategy /*strategy*/, LBStrategy /*lb*/)
{
    RV_ASSERT(OS_BIT_DISABLED(type, CT_ATTR_MASK));
    // The type is compared for equality, so proxy and detection types, which only make sense for
    // outgoing connections, end in the error below.
    if (type == CT_TCP) {
        HandOut(out, new CTcpAcceptor());
        return RV_OK;
    }
    if (type == CT_UDP) {
        HandOut(out, new CUdpAcceptor());
        return RV_OK;
    }
    RV_LOG_ERROR_THIS("invalid type=" << type);
    return RV_ERROR_INVALID_ARG;
}

int CTPMgr::CreateTPAcceptor(ConnType type, IAcceptor*& out, ThreadStrategy strategy, LBStrategy lb)
{
    CSmartPointer<IAcceptor> base;
    // As for connectors, the base is made from the low 16 bits and is released by the smart
    // pointer whichever branch follows.
    const int rv = CreateBaseAcceptor(type & 0xFFFF, base.ParaOut(), strategy, lb);
    if (RV_FAILED(rv)) {
        return rv;
    }
    if ((type & CT_TP_TCP) == CT_TP_TCP) {
        HandOut(out, new CTPAcceptorT<CTcpTPServer>(base.Get(), new CTPAcceptorSinkT<CTcpTPServer>(), lb));
        return RV_OK;
    }
    if ((type & CT_TP_UDP) == CT_TP_UDP) {
        HandOut(out, new CTPAcceptorT<CUdpTPServer>(base.Get(), new CTPAcceptorSinkT<CUdpTPServer>(), lb));
        return RV_OK;
    }
    RV_LOG_ERROR_THIS("invalid type=" << type);
    return RV_ERROR_INVALID_ARG;
}

int CTPMgr::Rebind(ITransport& transport, OS_THREAD_ID threadId, IMsg* msg)
{
    // A TCP transport without a thread answers RV_OK and 0, so the comparison below does not take
    // it for one already in place.
    OS_THREAD_ID bound = 0;
    int rv = GetBindThreadId(transport, bound);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("GetBindThreadId failed! rv=" << rv << " trpt=" << &transport);
        return rv;
    }
    if (pthread_equal(bound, threadId)) {
        return RV_OK;
    }
    // This is the value used when the transport leaves the option unanswered. The group id is
    // asked for only under LB_GROUP, since it has no meaning for the other strategies.
    LBStrategy strategy = LB_CURRENT_THREAD;
    std::string groupId;
    transport.GetOption(TP_OPT_LB_STRATEGY, &strategy);
    if (strategy == LB_GROUP) {
        transport.GetOption(TP_OPT_GROUP_ID, &groupId);
    }
    // The target is resolved before the parameter is built, because the parameter's constructor
    // asserts a thread.
    CThreadWrapper* thread = CThreadManager::Instance()->GetNetworkThread(threadId);
    if (thread == nullptr) {
        RV_LOG_WARN_THIS("network thread not found! threadid=" << threadId);
        return RV_ERROR_NOT_FOUND;
    }
    // The parameter lives on this stack frame, so SetOption must be done with it on return. If the
    // bind does not take the message over, the destructor disposes of it unrun.
    CBindThreadOptParam param(thread, strategy, groupId);
    param.AddMsg(msg);
    RV_LOG_INFO_THIS("bind thread,transport=" << &transport << ",thread=" << threadId);
    rv = transport.SetOption(TP_OPT_BIND_THREAD, &param);
    return rv;
}

int CTPMgr::GetBindThreadId(ITransport& transport, OS_THREAD_ID& threadId)
{
    return transport.GetOption(TP_OPT_BIND_THREAD, &threadId);
}

int CTPMgr::GetThreadLoad(OS_THREAD_ID threadId, DWORD& load)
{
    return CNetworkThreadManager::Instance()->GetThreadLoad(threadId, load);
}

void CTPMgr::GetThreadOfLeastLoad(OS_THREAD_ID& threadId, DWORD* load)
{
    CNetworkThreadManager::Instance()->GetThreadOfLeastLoad(threadId, load);
}

int CTPMgr::GetThreadOfLeastLeadWithGroupID(const std::string& groupId, OS_THREAD_ID& threadId, BOOL increase,
                                            DWORD* load)
{
    // The check comes before the manager is touched, so a call from another thread changes neither
    // the group table nor the out parameters.
    RV_ASSERT_RETURN(IsNetworkThread(CThreadManager::Instance()->GetCurrentThread()), RV_ERROR_INVALID_STATE);
    return CNetworkThreadManager::Instance()->GetThreadOfLeastLeadWithGroupID(groupId, threadId, increase, load);
}

int CTPMgr::ResetGroupIDWithThread(const std::string& groupId)
{
    RV_ASSERT_RETURN(IsNetworkThread(CThreadManager::Instance()->GetCurrentThread()), RV_ERROR_INVALID_STATE);
    CNetworkThreadManager::Instance()->ResetGroupIDWithThread(groupId);
    return RV_OK;
}

int CTPMgr::GetLocalIPList(std::vector<std::string>& /*list*/)
{
    return RV_OK;
}

int CTPMgr::SetProxyInfo(const std::string& host, unsigned short port, const std::string& user,
                         const std::string& password)
{
    return CProxyManager::Instance()->SetApplicationProxy(host, port, user, password);
}

BOOL CTPMgr::HaveProxy()
{
    return CProxyManager::Instance()->HaveProxy();
}
