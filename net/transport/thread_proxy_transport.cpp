/*
 * Carries one connection's sends, callbacks and disconnect between two threads in message objects
 * that hold a reference on the proxy. A send goes from SendData through PostToNetwork and
 * CSendDataMsg to SendOrBuffer, which gives it to the real transport or appends it to
 * m_bufferList; OnSend later drains that list and posts COnSendMsg. Two flags end the traffic:
 * m_stopped silences callbacks still queued for the user, and m_lowerGone, set by the real
 * transport's OnDisconnect, refuses further sends. When the user already runs on the network
 * thread, its sends skip the queue and go through Send_i.
 */
#include "net/transport/thread_proxy_transport.h"

#include "base/log_wrapper.h"
#include "base/msg.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "net/current_thread.h"
#include "net/msg_del.h"

// The messages hold the proxy, so that it lives until they are gone.
class CThreadProxyTransport::CSendDataMsg : public IMsg
{
public:
    CSendDataMsg(CThreadProxyTransport* proxy, CDataPackagePtr data, DataFlag flag, int ttl, unsigned char channelId)
        : m_threadProxy(proxy), m_data(std::move(data)), m_flag(flag), m_ttl(ttl), m_channelId(channelId)
    {
    }

    // The sender was answered when the message was posted, so a refusal here reaches it only
    // through m_sendsRefused or the disconnect report.
    int OnMsgHandled() override
    {
        RV_ASSERT(IsEqualCurrentThread(m_threadProxy->m_networkThread->GetId()));
        // Data taken before the user's Disconnect still goes out: the
        // disconnect message comes behind it.
        if (m_threadProxy->m_lowerGone.load()) {
            return RV_ERROR_NOT_AVAILABLE;
        }
        return m_threadProxy->SendOrBuffer(std::move(m_data), m_flag, m_ttl, m_channelId);
    }

private:
    CSmartPointer<CThreadProxyTransport> m_threadProxy;
    CDataPackagePtr m_data;
    DataFlag m_flag;
    int m_ttl;
    unsigned char m_channelId;
};

class CThreadProxyTransport::CDisconnectMsg : public IMsg
{
public:
    CDisconnectMsg(CThreadProxyTransport* proxy, int reason) : m_threadProxy(proxy), m_reason(reason) {}

    int OnMsgHandled() override
    {
        RV_ASSERT(IsEqualCurrentThread(m_threadProxy->m_networkThread->GetId()));
        ITransport* lower = m_threadProxy->m_lowerTransport.Get();
        return lower != nullptr ? lower->Disconnect(m_reason) : RV_ERROR_NULL_POINTER;
    }

private:
    CSmartPointer<CThreadProxyTransport> m_threadProxy;
    int m_reason;
};

class CThreadProxyTransport::COnReceiveMsg : public IMsg
{
public:
    COnReceiveMsg(CThreadProxyTransport* proxy, CDataPackagePtr data) : m_threadProxy(proxy), m_data(std::move(data)) {}

    int OnMsgHandled() override
    {
        ITransportSink* sink = m_threadProxy->m_sink;
        // The user may have disconnected after this was posted. Disconnect runs on this same
        // thread, so the flag cannot change between the test and the callback.
        if (!m_threadProxy->IsStopped() && sink != nullptr) {
            sink->OnReceive(*m_data, m_threadProxy.Get());
        }
        return RV_OK;
    }

private:
    CSmartPointer<CThreadProxyTransport> m_threadProxy;
    CDataPackagePtr m_data;
};

class CThreadProxyTransport::COnSendMsg : public IMsg
{
public:
    explicit COnSendMsg(CThreadProxyTransport* proxy) : m_threadProxy(proxy) {}

    int OnMsgHandled() override
    {
        ITransportSink* sink = m_threadProxy->m_sink;
        // OnSend cleared m_sendsRefused before posting this, so the sink may send from inside the
        // callback. If another send was refused in the meantime, the sink gets 10013 again and a
        // later OnSend.
        if (!m_threadProxy->IsStopped() && sink != nullptr) {
            sink->OnSend(m_threadProxy.Get());
        }
        return RV_OK;
    }

private:
    CSmartPointer<CThreadProxyTransport> m_threadProxy;
};

class CThreadProxyTransport::COnDisconnectMsg : public IMsg
{
public:
    COnDisconnectMsg(CThreadProxyTransport* proxy, int reason) : m_threadProxy(proxy), m_reason(reason) {}

    int OnMsgHandled() override
    {
        if (m_threadProxy->IsStopped()) {
            RV_LOG_WARN("stopped. proxy=" << m_threadProxy.Get());
            return RV_OK;
        }
        // Stopping and clearing m_sink come before the callback: a Disconnect called from inside
        // OnDisconnect then finds the proxy stopped and returns RV_OK without posting anything.
        // The message's own reference keeps the proxy alive if the sink releases its one.
        m_threadProxy->StopForUser();
        ITransportSink* sink = m_threadProxy->m_sink;
        m_threadProxy->m_sink = nullptr;
        if (sink != nullptr) {
            sink->OnDisconnect(m_reason, m_threadProxy.Get());
        }
        return RV_OK;
    }

private:
    CSmartPointer<CThreadProxyTransport> m_threadProxy;
    int m_reason;
};

// Holds the proxy through one callback of the real transport, unless its
// last reference went already: the user lets go from its own thread at any
// moment, and a message taking a fresh reference then would bring the proxy
// back past its deletion.
class CThreadProxyTransport::CCallbackHold
{
public:
    explicit CCallbackHold(CThreadProxyTransport& proxy) : m_proxy(proxy), m_held(proxy.TryAddReference()) {}
    ~CCallbackHold()
    {
        if (m_held) {
            // This can be the last release, when the user let go during the callback.
            // OnReferenceDestory then runs here on the network thread, and its timer puts the
            // deletion off until the callback has unwound.
            m_proxy.ReleaseReference();
        }
    }
    CCallbackHold(const CCallbackHold&) = delete;
    CCallbackHold& operator=(const CCallbackHold&) = delete;

    explicit operator bool() const { return m_held; }

private:
    CThreadProxyTransport& m_proxy;
    const bool m_held;
};

CThreadProxyTransport::CThreadProxyTransport(DWORD type, ITransport* lower, CThreadWrapper* userThread,
                                             CThreadWrapper* networkThread)
    : m_type(type), m_lowerTransport(lower), m_userThread(userThread), m_networkThread(networkThread)
{
    // Opened before the creator makes this proxy the sink of `lower`, so that even the first
    // callback finds the gate open.
    m_userGate.Open(userThread);
    if (lower != nullptr) {
        // Copied once here, so that GetOption can answer the address without calling the real
        // transport.
        lower->GetOption(TP_OPT_TRANSPORT_PEER_ADDR, &m_peerAddr);
    }
}

CThreadProxyTransport::~CThreadProxyTransport()
{
    RV_ASSERT(IsEqualCurrentThread(m_networkThread->GetId()));
    if (m_lowerTransport.Get() != nullptr) {
        // Closes the connection when the user released the proxy without a Disconnect. After a
        // CDisconnectMsg it is a second call, which the real transport has to accept.
        m_lowerTransport->Disconnect(0);
        m_lowerTransport = nullptr;
    }
}

uint32_t CThreadProxyTransport::AddReference()
{
    return CReferenceControlT<CMutexWrapper>::AddReference();
}

uint32_t CThreadProxyTransport::ReleaseReference()
{
    return CReferenceControlT<CMutexWrapper>::ReleaseReference();
}

// Both steps are needed: the closed gate keeps the network side from posting new callbacks, and
// the flag drops those posted before the close but handled after it.
void CThreadProxyTransport::StopForUser()
{
    m_stopped = true;
    m_userGate.Close();
}

// Sends already in the network thread's queue are not stopped by this. They were accepted earlier,
// so SendOrBuffer has to keep them in order.
void CThreadProxyTransport::Block()
{
    m_needOnSend = true;
    m_sendsRefused = true;
}

bool CThreadProxyTransport::OnNetworkThread() const
{
    return IsEqualCurrentThread(m_networkThread->GetId());
}

// Only stores the sink. A receive or send-ready message handled while no sink is set is dropped,
// so this has to come before the user thread handles its first callback.
int CThreadProxyTransport::OpenWithSink(ITransportSink* sink)
{
    RV_ASSERT(sink != NULL);
    m_sink = sink;
    return RV_OK;
}

// RV_OK means that the proxy took the data, not that it went out: it may still sit in the network
// thread's queue or in m_bufferList.
int CThreadProxyTransport::SendData(CDataPackage& data)
{
    if (IsOff()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    // Nothing of `data` has been read yet, so the caller can offer the same package again after
    // OnSend.
    if (m_sendsRefused) {
        return RV_ERROR_PARTIAL_DATA;
    }
    if (OnNetworkThread()) {
        return Send_i(data, DF_DATAGRAM, 0, 0, "rv =");
    }
    return PostToNetwork(data, DF_DATAGRAM, -1, 0);
}

int CThreadProxyTransport::SendDataByUDP(CDataPackage& data, DataFlag flag, int ttl, unsigned char byChannelID)
{
    if (IsOff()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    // A DF_DATAGRAM send passes this test but meets the same one in SendData.
    if (m_sendsRefused && flag == DF_RELIABLE) {
        return RV_ERROR_PARTIAL_DATA;
    }
    // Stream connections and plain datagrams have nothing to forward.
    if ((m_type & 1) != 0 || flag == DF_DATAGRAM) {
        return SendData(data);
    }
    if (OnNetworkThread()) {
        return Send_i(data, flag, ttl, byChannelID, "CThreadProxyTransport::SendDataByUDP, rv =");
    }
    return PostToNetwork(data, flag, ttl, byChannelID);
}

// The ttl and channel count only for flags other than DF_DATAGRAM; SendData gets neither.
int CThreadProxyTransport::SendToLower(CBufferItem& item)
{
    if (item.m_flag != DF_DATAGRAM) {
        return m_lowerTransport->SendDataByUDP(*item.m_data, item.m_flag, item.m_ttl, item.m_channelId);
    }
    return m_lowerTransport->SendData(*item.m_data);
}

int CThreadProxyTransport::Send_i(CDataPackage& data, DataFlag flag, int ttl, unsigned char channelId,
                                  const char* what)
{
    const int rv = flag != DF_DATAGRAM ? m_lowerTransport->SendDataByUDP(data, flag, ttl, channelId)
                                       : m_lowerTransport->SendData(data);
    if (rv == RV_OK) {
        return RV_OK;
    }
    // Blocks on a hard error too: the user's next sends get 10013 until the disconnect report
    // arrives.
    Block();
    RV_LOG_INFO_THIS(what << rv);
    if (rv != RV_ERROR_PARTIAL_DATA) {
        RV_LOG_ERROR_THIS("send data failed! rv=" << rv << " transport=" << m_lowerTransport.Get());
        return rv;
    }
    // What did not go out waits for the real transport's OnSend.
    CDataPackagePtr rest(data.DuplicatePackage());
    RV_ASSERT_RETURN(rest, RV_ERROR_OUT_OF_MEMORY);
    // If TCP took 600 of 1000 bytes, the read pointer has moved and the duplicate holds the other
    // 400. The proxy now owns the rest, so the answer is RV_OK; sending all 1000 again would
    // repeat the first 600.
    m_bufferList.push_back(CBufferItem{std::move(rest), flag, ttl, channelId});
    return RV_OK;
}

// The caller keeps its package and may reuse it at once, which is why a duplicate travels. The
// result tells only whether the message was queued.
int CThreadProxyTransport::PostToNetwork(CDataPackage& data, DataFlag flag, int ttl, unsigned char channelId)
{
    CDataPackagePtr copy(data.DuplicatePackage());
    RV_ASSERT_RETURN(copy, RV_ERROR_OUT_OF_MEMORY);
    IMsgQueue* queue = m_networkThread->GetMsgQueue();
    RV_ASSERT_RETURN(queue, RV_ERROR_NULL_POINTER);
    return queue->Post(new CSendDataMsg(this, std::move(copy), flag, ttl, channelId), IMsgQueue::MP_NORMAL);
}

// Example: sends A, B and C are queued and the real transport refuses A. A is stored at the end of
// this method, B and C by the first branch without being tried, and OnSend later sends A, B, C.
int CThreadProxyTransport::SendOrBuffer(CDataPackagePtr data, DataFlag flag, int ttl, unsigned char channelId)
{
    CBufferItem item{std::move(data), flag, ttl, channelId};
    if (!m_bufferList.empty()) {
        // Nothing overtakes the data that waits; data a forced send let
        // through blocks the user again.
        RV_ASSERT(m_needOnSend);
        Block();
        m_bufferList.push_back(std::move(item));
        return RV_OK;
    }
    const int rv = SendToLower(item);
    if (rv == RV_OK) {
        return RV_OK;
    }
    if (!m_needOnSend) {
        RV_LOG_INFO_THIS("m_threadProxy=" << this << ", can't send now");
    }
    Block();
    if (rv != RV_ERROR_PARTIAL_DATA) {
        // Lost; the real transport's disconnect follows.
        RV_LOG_ERROR_THIS("send data failed! rv=" << rv << " proxy=" << this
                                                  << " trpt=" << m_lowerTransport.Get());
        return rv;
    }
    // The item keeps the read pointer that the refused send advanced, so the next try goes on
    // where this one stopped.
    m_bufferList.push_back(std::move(item));
    return RV_OK;
}

void CThreadProxyTransport::OnReceive(CDataPackage& data, ITransport* /*transport*/)
{
    CCallbackHold hold(*this);
    // The gate test only spares the duplicate. If the user stops right after it, COnReceiveMsg
    // still tests IsStopped.
    if (!hold || !m_userGate.IsOpen()) {
        return;
    }
    // The real transport's package is valid only during this call; the
    // duplicate shares its block (a TCP read's), or copies caller memory.
    CDataPackagePtr copy(data.DuplicatePackage());
    RV_ASSERT_RETURN_VOID(copy);
    m_userGate.Post(new COnReceiveMsg(this, std::move(copy)));
}

void CThreadProxyTransport::OnSend(ITransport* /*transport*/)
{
    CCallbackHold hold(*this);
    if (!hold || !m_userGate.IsOpen()) {
        return;
    }
    while (!m_bufferList.empty()) {
        // A refusal leaves the item at the front and both flags as they are, so the next OnSend
        // goes on with the same item.
        if (SendToLower(m_bufferList.front()) != RV_OK) {
            return;
        }
        m_bufferList.pop_front();
    }
    if (m_needOnSend) {
        // Both flags are cleared before the post; otherwise the user could handle COnSendMsg and
        // still have its send refused.
        m_needOnSend = false;
        m_sendsRefused = false;
        m_userGate.Post(new COnSendMsg(this));
        RV_LOG_INFO_THIS("can send now");
    }
}

void CThreadProxyTransport::OnDisconnect(int reason, ITransport* transport)
{
    RV_ASSERT(transport == m_lowerTransport.Get());
    // Set ahead of the post, so that sends and options are refused from now on, even while the
    // report waits in the user's queue. Queued CSendDataMsg objects test it too.
    m_lowerGone = true;
    // A proxy the user let go of has nobody waiting for the report.
    CCallbackHold hold(*this);
    if (!hold || !m_userGate.Post(new COnDisconnectMsg(this, reason))) {
        RV_LOG_INFO_THIS("stoppedFlag=" << IsStopped() << ", the user does not listen");
    }
}

int CThreadProxyTransport::Disconnect(int reason)
{
    RV_ASSERT(IsEqualCurrentThread(m_userThread->GetId()));
    if (IsStopped()) {
        return RV_OK;
    }
    // Stopped before anything is posted: once this method returns, the sink hears nothing more,
    // not even callbacks that were already queued.
    StopForUser();
    m_sink = nullptr;
    RV_LOG_INFO_THIS("CThreadProxyTransport::Disconnect, reason=" << reason
                                                                 << " transport=" << m_lowerTransport.Get());
    IMsgQueue* queue = m_networkThread->GetMsgQueue();
    RV_ASSERT_RETURN(queue, RV_ERROR_NULL_POINTER);
    return queue->Post(new CDisconnectMsg(this, reason), IMsgQueue::MP_NORMAL);
}

int CThreadProxyTransport::SetOption(unsigned int code, void* arg)
{
    if (IsOff()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    switch (code) {
    case TP_OPT_BIND_THREAD:
        // The user half does not move.
        return RV_ERROR_INVALID_ARG;
    case TP_OPT_FORCE_SEND:
        // The exchange logs only when sends were really being refused; otherwise the option
        // changes nothing.
        if (m_sendsRefused.exchange(false)) {
            RV_LOG_INFO_THIS("force send");
        }
        return RV_OK;
    default:
        // Options are not queued like sends: the real transport is called on the caller's thread,
        // so its result comes back directly.
        return m_lowerTransport->SetOption(code, arg);
    }
}

int CThreadProxyTransport::GetOption(unsigned int code, void* arg)
{
    if (IsOff()) {
        return RV_ERROR_NOT_AVAILABLE;
    }
    // The caller has to match `arg` to the code: a CNetAddress, an ITransport* or an OS_THREAD_ID
    // for the three cases answered here.
    RV_ASSERT_RETURN(arg, RV_ERROR_INVALID_ARG);
    switch (code) {
    case TP_OPT_TRANSPORT_PEER_ADDR:
        *static_cast<CNetAddress*>(arg) = m_peerAddr;
        return RV_OK;
    case TP_OPT_LOWER_TRANSPORT:
        *static_cast<ITransport**>(arg) = m_lowerTransport.Get();
        return RV_OK;
    case TP_OPT_BIND_THREAD:
        *static_cast<OS_THREAD_ID*>(arg) = m_networkThread->GetId();
        return RV_OK;
    default:
        return m_lowerTransport->GetOption(code, arg);
    }
}

// The count is zero here, so CCallbackHold fails from now on and callbacks arriving before the
// deletion do not post to the user.
void CThreadProxyTransport::OnReferenceDestory()
{
    StopForUser();
    // Deferred past the releasing call chain; a thread without a timer
    // queue hands the deletion to the network thread at once.
    if (RV_FAILED(m_deleteTimer.Schedule(this, CTimeValueWrapper::s_zero, 1))) {
        (new CMsgDelT<CThreadProxyTransport>(this))->Launch(m_networkThread);
    }
}

// The destructor disconnects the real transport, which belongs to the network thread. A timer that
// fires elsewhere therefore only sends the deletion there.
void CThreadProxyTransport::OnTimer(CTimerWrapper* /*timer*/)
{
    if (OnNetworkThread()) {
        delete this;
        return;
    }
    (new CMsgDelT<CThreadProxyTransport>(this))->Launch(m_networkThread);
}
