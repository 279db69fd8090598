/*
 * Runs the parts of a socket transport's life that do not depend on the protocol: derived classes
 * supply Open_t, Close_t and the bind hooks, and this code decides when they run and what the sink
 * hears. m_sink doubles as the mark of an opened transport. A move goes through BindThread, which
 * counts the load, calls MoveToThread and posts a COnBindThreadMsg that registers the transport on
 * its new thread. A close may run at the same time, so m_loadLock and m_loadReleased settle who
 * gives the load back.
 */
#include "net/transport/transport_base.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "net/network_thread_manager.h"
#include "net/socket_wrapper.h"

uint32_t CTransportBase::AddReference()
{
    return CReferenceControlTimerDeleteT<CMutexWrapper>::AddReference();
}

uint32_t CTransportBase::ReleaseReference()
{
    return CReferenceControlTimerDeleteT<CMutexWrapper>::ReleaseReference();
}

int CTransportBase::OpenWithSink(ITransportSink* sink)
{
    RV_ASSERT_RETURN(sink, RV_ERROR_INVALID_ARG);
    if (m_sink != nullptr) {
        m_sink = sink;
        return RV_OK;
    }
    m_sink = sink;
    const int rv = Open_t();
    if (RV_FAILED(rv)) {
        // Undoes whatever Open_t had set up before it failed. With the sink cleared as well, a
        // later call opens from the start instead of only replacing the sink.
        Close_t(0);
        m_sink = nullptr;
    }
    return rv;
}

int CTransportBase::Disconnect(int reason)
{
    const int rv = Close_t(reason);
    m_sink = nullptr;
    return rv;
}

int CTransportBase::OnClose(OS_HANDLE handle, MASK /*mask*/)
{
    RV_LOG_INFO_THIS("fd=" << handle << ", m_sink=" << m_sink);
    Close_t(0);
    RV_ASSERT_RETURN(m_sink, RV_OK);
    TellClosed();
    return RV_OK;
}

void CTransportBase::TellClosed()
{
    // The sink is cleared before it is called, so a Disconnect or a second close from inside the
    // callback cannot report the end twice.
    ITransportSink* const sink = std::exchange(m_sink, nullptr);
    if (sink != nullptr) {
        sink->OnDisconnect(RV_ERROR_NETWORK_SOCKET_ERROR, this);
    }
}

int CTransportBase::BindThread(CBindThreadOptParam& param)
{
    if (!CanBind()) {
        RV_LOG_WARN_THIS("TP_OPT_BIND_THREAD, invalid fd!");
        return RV_ERROR_NOT_AVAILABLE;
    }
    CThreadWrapper* target = param.m_thread;
    RV_ASSERT_RETURN(target, RV_ERROR_INVALID_ARG);
    CThreadWrapper* current = GetBindThread();
    // A transport on the right thread but not yet counted goes on: it is counted below and leaves
    // at the second comparison, without a move.
    if (current == target && IsLoadCounted()) {
        return RV_OK;
    }
    // The target is counted before the old thread is given back. Moving from A to B adds one to B,
    // swaps m_load from A to B, then takes one off A; if the count on B fails, A's stays
    // untouched.
    const int rv = CNetworkThreadManager::Instance()->IncreaseThreadLoad(target->GetId(), param.m_lbStrategy,
                                                                        param.m_groupId, FALSE);
    if (RV_FAILED(rv)) {
        RV_LOG_ERROR_THIS("TP_OPT_BIND_THREAD, IncreaseThreadLoad failed! threadid=" << target->GetId());
        return rv;
    }
    const CCountedLoad counted{target->GetId(), param.m_lbStrategy, param.m_groupId};
    std::optional<CCountedLoad> previous;
    bool closed = false;
    {
        CLockObjT<CMutexWrapper> lock(m_loadLock);
        // ReleaseThreadLoad may have run since the increase. It could not know of the new count,
        // so this call has to give it back itself.
        closed = m_loadReleased;
        if (!closed) {
            previous = std::exchange(m_load, counted);
        }
    }
    if (closed) {
        GiveBack(counted);
        RV_LOG_WARN_THIS("TP_OPT_BIND_THREAD, closed meanwhile");
        return RV_ERROR_NETWORK_SOCKET_CLOSE;
    }
    if (previous) {
        GiveBack(*previous);
    }
    if (current == target) {
        return RV_OK;
    }

    MoveToThread(target);
    IMsgQueue* queue = target->GetMsgQueue();
    RV_ASSERT_RETURN(queue, RV_ERROR_NULL_POINTER);
    std::vector<IMsg*> msgs;
    // From here on the message disposes of the carried messages; the earlier returns leave them in
    // `param`.
    msgs.swap(param.m_msgs);
    return queue->Post(new COnBindThreadMsg(this, param.m_syncEvent, std::move(msgs)), IMsgQueue::MP_NORMAL);
}

// The flag and the swap share one lock, so a concurrent BindThread either stores its load in time
// to be released here or sees the flag. A second call finds m_load empty and gives nothing back.
void CTransportBase::ReleaseThreadLoad()
{
    std::optional<CCountedLoad> load;
    {
        CLockObjT<CMutexWrapper> lock(m_loadLock);
        m_loadReleased = true;
        load.swap(m_load);
    }
    if (load) {
        GiveBack(*load);
    }
}

void CTransportBase::GiveBack(const CCountedLoad& load)
{
    CNetworkThreadManager::Instance()->DecreaseThreadLoad(load.thread, load.strategy, load.groupId, FALSE, FALSE);
}

bool CTransportBase::IsLoadCounted() const
{
    CLockObjT<CMutexWrapper> lock(m_loadLock);
    return m_load.has_value();
}

int CTransportBase::SetTos2Socket(CSocketWrapper& socket, void* arg)
{
    const int tos = *static_cast<int*>(arg);
    if (socket.SetOption(IPPROTO_IP, IP_TOS, &tos, sizeof(tos)) == -1) {
        RV_LOG_ERROR("SetOption(IP_TOS) failed! err=" << errno);
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    return RV_OK;
}

int CTransportBase::GetFioNread(const CSocketWrapper& socket, void* arg)
{
    int count = 0;
    // FIONREAD writes an int, hence the local variable; on failure the caller's value stays
    // unchanged.
    if (socket.Control(FIONREAD, &count) == -1) {
        RV_LOG_WARN_THIS("(TP_OPT_TRANSPORT_FIO_NREAD) failed! err=" << errno);
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    *static_cast<DWORD*>(arg) = static_cast<DWORD>(count);
    return RV_OK;
}

int CTransportBase::SetQos2Socket(OS_HANDLE handle, int /*value*/)
{
    RV_ASSERT(handle != OS_INVALID_HANDLE);
    return RV_ERROR_NOT_IMPLEMENTED;
}

COnBindThreadMsg::COnBindThreadMsg(CTransportBase* transport, std::shared_ptr<CEventWrapper> syncEvent,
                                   std::vector<IMsg*> msgs)
    : m_transport(transport), m_syncEvent(std::move(syncEvent)), m_msgs(std::move(msgs))
{
}

COnBindThreadMsg::~COnBindThreadMsg()
{
    // A queue that drops the message still disposes of what it carries.
    for (IMsg* msg : m_msgs) {
        msg->OnDestory();
    }
}

int COnBindThreadMsg::OnMsgHandled()
{
    // MoveToThread took the transport off its old reactor, so it gets no socket events until this
    // call. The carried messages run after it and find the transport registered.
    m_transport->RegisterHandler();
    while (!m_msgs.empty()) {
        IMsg* msg = m_msgs.back();
        // Removed before it runs, so that the destructor cannot dispose of it a second time.
        m_msgs.pop_back();
        msg->OnMsgHandled();
        msg->OnDestory();
    }
    // This blocks the whole network thread: its other sockets and queued messages wait too, for at
    // most 5 seconds.
    if (m_syncEvent) {
        if (RV_FAILED(m_syncEvent->TimedWait(CTimeValueWrapper(kSyncEventTimeoutSec)))) {
            RV_LOG_WARN_THIS("sync event not signalled in " << kSyncEventTimeoutSec << " s, going on");
        }
        m_syncEvent.reset();
    }
    return RV_OK;
}
