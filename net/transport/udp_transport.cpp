/*
 * Carries the traffic of one peer over a shared port, between the port's thread, which owns the
 * socket, and the bound thread, where the sink is called. When the two are the same, data passes
 * by direct calls; otherwise it is copied and posted as a message to the other thread's queue.
 * m_port is the state both sides share: it turns null once, when the transport leaves its port,
 * and calls made after that report a closed transport. Closing ends in Close_i on the port's
 * thread, which takes the transport out of the port's map.
 */
#include "net/transport/udp_transport.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_wrapper.h"
#include "net/current_thread.h"
#include "net/network_thread_manager.h"
#include "net/transport/udp_port.h"

// The messages hold a reference, so a queued message keeps its transport.
class CUdpTransport::CUdpSendData : public IMsg
{
public:
    // Takes over data, which must be a duplicate made for this message. The result of SendData_i
    // goes to the queue's caller, as the sender has long had its answer from Post.
    CUdpSendData(CUdpTransport* transport, CDataPackage* data) : m_transport(transport), m_data(data) {}
    int OnMsgHandled() override { return m_transport->SendData_i(*m_data); }

private:
    CSmartPointer<CUdpTransport> m_transport;
    CDataPackagePtr m_data;
};

class CUdpTransport::CUdpRecvData : public IMsg
{
public:
    // The sender's address is stored by value, because OnInput reuses its source variable for the
    // next datagram before this message runs.
    CUdpRecvData(CUdpTransport* transport, CDataPackage* data, const CNetAddress& from)
        : m_transport(transport), m_data(data), m_from(from)
    {
    }
    int OnMsgHandled() override
    {
        m_transport->OnRecvData(*m_data, m_from);
        return RV_OK;
    }

private:
    CSmartPointer<CUdpTransport> m_transport;
    CDataPackagePtr m_data;
    CNetAddress m_from;
};

class CUdpTransport::CUdpPortClose : public IMsg
{
public:
    explicit CUdpPortClose(CUdpTransport* transport) : m_transport(transport) {}
    int OnMsgHandled() override
    {
        m_transport->Close_i();
        return RV_OK;
    }

private:
    CSmartPointer<CUdpTransport> m_transport;
};

class CUdpTransport::CUdpSinkCall : public IMsg
{
public:
    CUdpSinkCall(CUdpTransport* transport, SinkCall call) : m_transport(transport), m_call(call) {}
    int OnMsgHandled() override
    {
        (m_transport.Get()->*m_call)();
        return RV_OK;
    }

private:
    CSmartPointer<CUdpTransport> m_transport;
    SinkCall m_call;
};

// The port is kept as a plain pointer: the port's map already holds the transport, and a reference
// back would keep both alive for good. AddTransport passes the port's own thread, so delivery
// starts out direct.
CUdpTransport::CUdpTransport(CUdpPort* port, const CNetAddress& peer, unsigned char acceptor, CThreadWrapper* thread)
    : m_port(port),
      m_portThread(port->GetNetworkThread()),
      m_bindThread(thread),
      m_peerAddr(peer),
      m_acceptor(acceptor)
{
}

CUdpTransport::~CUdpTransport()
{
    m_closeTimer.Cancel();
    Close_t(0);
}

bool CUdpTransport::IsBoundToPortThread() const
{
    return m_bindThread == m_portThread;
}

bool CUdpTransport::IsSocketValid(const CUdpPort* port) const
{
    if (port != nullptr && port->GetSocket().GetHandle() != OS_INVALID_HANDLE) {
        return true;
    }
    RV_LOG_WARN_THIS("socket is invalid. port=" << port);
    return false;
}

// Which path is taken depends on the bound thread, not on the calling one, so this must be called
// on the bound thread. The direct path returns the socket's or the queue's answer, the posted one
// just whether the message was accepted.
int CUdpTransport::SendData(CDataPackage& data)
{
    if (IsBoundToPortThread()) {
        const int rv = SendData_i(data);
        if (rv == RV_ERROR_PARTIAL_DATA) {
            // On the port's thread, the only one that clears the port.
            m_port.load()->WaitForRoom(this);
        }
        return rv;
    }
    // The port belongs to its own thread, which may be closing it now: from
    // here only its detachment is read, the rest is that thread's to check.
    if (OpenPort() == nullptr) {
        return RV_ERROR_NOT_INITIALIZED;
    }
    CDataPackage* copy = data.DuplicatePackage();
    RV_ASSERT_RETURN(copy, RV_ERROR_OUT_OF_MEMORY);
    return m_portThread->GetMsgQueue()->Post(new CUdpSendData(this, copy), IMsgQueue::MP_NORMAL);
}

int CUdpTransport::SendData_i(CDataPackage& data)
{
    CUdpPort* const port = m_port;
    if (!IsSocketValid(port)) {
        return RV_ERROR_NOT_INITIALIZED;
    }
    // Sending straight away here would overtake datagrams that already wait in the port's queue.
    if (port->IsQueuingSends()) {
        return port->QueueSend(this, data);
    }
    iovec* iov = port->GetIov();
    RV_ASSERT_RETURN(iov, RV_ERROR_NETWORK_SOCKET_ERROR);
    DWORD fillLen = 0;
    const CDataPackage* tmpData = nullptr;
    const DWORD iovNum = data.FillIov(iov, CThreadInfo::kIovCount, fillLen, tmpData);
    // A package without unread blocks sends nothing and counts as sent.
    RV_ASSERT_RETURN(iovNum > 0, RV_OK);
    // A longer chain leaves as its first kIovCount blocks.
    RV_ASSERT(tmpData == NULL);
    if (port->GetSocket().SendVTo(iov, iovNum, m_peerAddr) >= 0) {
        return RV_OK;
    }
    if (errno == EAGAIN) {
        // Nothing was kept of this datagram: the caller has to send it again after OnSend, for
        // which SendData registers it with WaitForRoom.
        return RV_ERROR_PARTIAL_DATA;
    }
    return OnSendFailed(fillLen, iovNum);
}

// Call it right after the failing send, as the log reads errno. Several datagrams to one peer may
// fail in a single flush; the timer check lets them schedule one close between them.
int CUdpTransport::OnSendFailed(DWORD length, DWORD iovNum)
{
    RV_LOG_WARN_THIS("SendVTo() failed! fillLen=" << length << ", iovNum=" << iovNum
                                                  << ", addr=" << m_peerAddr.GetIpDisplayName()
                                                  << ", port=" << m_peerAddr.GetPort() << ", errno=" << errno
                                                  << ",reason=" << strerror(errno));
    // The sink hears of it from the event loop, after this call returned.
    if (!m_closeTimer.IsScheduled()) {
        m_closePending = true;
        m_closeTimer.Schedule(this, CTimeValueWrapper::s_zero, 1);
    }
    return RV_ERROR_NETWORK_SOCKET_ERROR;
}

void CUdpTransport::OnTimer(CTimerWrapper* /*timer*/)
{
    // The transport may have closed between scheduling and now; then there is nothing left to do.
    CUdpPort* const port = OpenPort();
    if (port != nullptr) {
        OnClose(port->GetSocket().GetHandle(), CLOSE_MASK);
    }
}

// The package wraps the receive buffer without owning it, and the next batch overwrites that
// buffer. A sink on the port's thread may therefore use the data only during OnReceive, while
// another thread gets a duplicate.
void CUdpTransport::OnReceiveCallback(const char* data, unsigned length, const CNetAddress& from)
{
    CDataPackage package(length, data, CDataPackage::DONT_DELETE, length);
    // Read once, so that the test and the post below agree on the thread even if the binding
    // changes.
    CThreadWrapper* const bound = m_bindThread;
    if (bound == m_portThread) {
        OnRecvData(package, from);
        return;
    }
    CDataPackage* copy = package.DuplicatePackage();
    RV_ASSERT_RETURN_VOID(copy);
    bound->GetMsgQueue()->Post(new CUdpRecvData(this, copy, from), IMsgQueue::MP_NORMAL);
}

void CUdpTransport::OnRecvData(CDataPackage& data, const CNetAddress& /*from*/)
{
    if (m_sink != nullptr) {
        m_sink->OnReceive(data, this);
    }
}

void CUdpTransport::OnSendReady()
{
    OnBoundThread(&CUdpTransport::TellSendReady);
}

void CUdpTransport::TellSendReady()
{
    if (m_sink != nullptr) {
        m_sink->OnSend(this);
    }
}

// Closes before telling the sink, so that a sink calling back from its close notice finds the
// transport already closed.
int CUdpTransport::OnClose(OS_HANDLE handle, MASK /*mask*/)
{
    RV_LOG_INFO_THIS("fd=" << handle);
    Close_t(0);
    OnBoundThread(&CUdpTransport::TellClosed);
    return RV_OK;
}

// Here the calling thread decides, unlike in SendData. A posted call holds a reference, so the
// transport outlives the wait in the queue.
void CUdpTransport::OnBoundThread(SinkCall call)
{
    CThreadWrapper* const bound = m_bindThread;
    if (IsEqualCurrentThread(bound->GetId())) {
        (this->*call)();
        return;
    }
    bound->GetMsgQueue()->Post(new CUdpSinkCall(this, call), IMsgQueue::MP_NORMAL);
}

// A repeated call ends at the first check, so the load is not given back twice.
int CUdpTransport::Close_t(int /*reason*/)
{
    if (OpenPort() == nullptr) {
        return RV_OK;
    }
    // Give the load back where option 1014 counted it.
    ReleaseThreadLoad();
    if (IsEqualCurrentThread(m_portThread->GetId())) {
        Close_i();
        return RV_OK;
    }
    // Waiting here for the port's thread could be waiting for good: it may
    // be waiting for this thread. Closed for the user at once, the
    // transport leaves its port when the message comes.
    m_userClosed = true;
    m_portThread->GetMsgQueue()->Post(new CUdpPortClose(this), IMsgQueue::MP_NORMAL);
    return RV_OK;
}

// Runs on the port's thread. The exchange in LeavePort gives the port to one caller and null to
// the next, so a posted close that arrives after a direct one does not remove the transport again.
void CUdpTransport::Close_i()
{
    CUdpPort* const port = LeavePort();
    if (port != nullptr) {
        port->RemoveTransport(m_peerAddr);
    }
}

CUdpPort* CUdpTransport::LeavePort()
{
    // The exchange alone settles a race between two closers; the lock makes it wait for an option
    // call in WithPort that is still using the socket.
    CLockObjT<CMutexWrapper> lock(m_socketLock);
    return m_port.exchange(nullptr);
}

// arg must point to an int. The socket belongs to the port, so a new size affects every transport
// on it.
int CUdpTransport::SetBufferOption(CUdpSocket& socket, int option, void* arg, const char* name)
{
    if (socket.SetOption(SOL_SOCKET, option, arg, sizeof(int)) == -1) {
        RV_LOG_ERROR_THIS("SetOption(" << name << ") failed! err=" << errno);
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    return RV_OK;
}

// On Linux the size read back is double the one set, for example 131072 after 65536, as the kernel
// adds room for its own bookkeeping.
int CUdpTransport::GetBufferOption(CUdpSocket& socket, int option, void* arg, const char* name)
{
    int length = sizeof(int);
    if (socket.GetOption(SOL_SOCKET, option, arg, &length) == -1) {
        RV_LOG_ERROR_THIS("GetOption(" << name << ") failed! fd=" << socket.GetHandle()
                                       << ", err=" << errno);
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    return RV_OK;
}

int CUdpTransport::WithPort(PortOption option, unsigned int code, void* arg)
{
    // Whatever the thread, the bound one or a thread proxy's user: the port's
    // thread clears the port under the same lock before it closes the socket.
    CLockObjT<CMutexWrapper> lock(m_socketLock);
    CUdpPort* const port = OpenPort();
    if (port == nullptr) {
        return RV_ERROR_NETWORK_SOCKET_CLOSE;
    }
    // The option runs with m_socketLock held, so it must not close the transport: LeavePort takes
    // the same lock.
    return (this->*option)(*port, code, arg);
}

int CUdpTransport::SetOption(unsigned int code, void* inArg)
{
    // Only the detachment is read here, as in SendData.
    if (OpenPort() == nullptr) {
        return RV_ERROR_NETWORK_SOCKET_CLOSE;
    }
    RV_ASSERT_RETURN(inArg, RV_ERROR_INVALID_ARG);
    if (code == TP_OPT_BIND_THREAD) {
        return BindThread(*static_cast<CBindThreadOptParam*>(inArg));
    }
    return WithPort(&CUdpTransport::SetPortOption, code, inArg);
}

int CUdpTransport::SetPortOption(CUdpPort& port, unsigned int code, void* inArg)
{
    switch (code) {
    case TP_OPT_TRANSPORT_RCV_BUF_LEN:
        return SetBufferOption(port.GetSocket(), SO_RCVBUF, inArg, "SO_RCVBUF");
    case TP_OPT_TRANSPORT_SND_BUF_LEN:
        return SetBufferOption(port.GetSocket(), SO_SNDBUF, inArg, "SO_SNDBUF");
    case TP_OPT_TRANSPORT_TOS:
        return SetTos2Socket(port.GetSocket(), inArg);
    default:
        RV_LOG_WARN_THIS("unknow inCommand=" << code << " inArg=" << inArg);
        return RV_ERROR_INVALID_ARG;
    }
}

int CUdpTransport::GetOption(unsigned int code, void* outArg)
{
    // Only the detachment is read here, as in SendData.
    if (OpenPort() == nullptr) {
        return RV_ERROR_NETWORK_SOCKET_CLOSE;
    }
    RV_ASSERT_RETURN(outArg, RV_ERROR_INVALID_ARG);
    // The code fixes the type outArg must point to, and nothing checks it. Codes answered from the
    // transport's own fields need no lock; the others read the port and go through WithPort.
    switch (code) {
    case TP_OPT_TRANSPORT_PEER_ADDR:
        *static_cast<CNetAddress*>(outArg) = m_peerAddr;
        return RV_OK;
    case TP_OPT_TRANSPORT_TYPE:
        *static_cast<DWORD*>(outArg) = CT_UDP;
        return RV_OK;
    case TP_OPT_BIND_THREAD:
        // Where the socket lives, whatever thread the user side moved to.
        *static_cast<OS_THREAD_ID*>(outArg) = m_portThread->GetId();
        return RV_OK;
    default:
        return WithPort(&CUdpTransport::GetPortOption, code, outArg);
    }
}

int CUdpTransport::GetPortOption(CUdpPort& port, unsigned int code, void* outArg)
{
    CUdpSocket& socket = port.GetSocket();
    switch (code) {
    case TP_OPT_TRANSPORT_FIO_NREAD:
        return GetFioNread(socket, outArg);
    case TP_OPT_TRANSPORT_FD:
        *static_cast<OS_HANDLE*>(outArg) = socket.GetHandle();
        return RV_OK;
    case TP_OPT_TRANSPORT_LOCAL_ADDR:
        *static_cast<CNetAddress*>(outArg) = port.GetLocalAddr();
        return RV_OK;
    // An invalid handle writes false and returns an error as well. A transport that has left its
    // port never gets here: GetOption returns RV_ERROR_NETWORK_SOCKET_CLOSE and leaves outArg
    // untouched, so callers must look at the result first.
    case TP_OPT_TRANSPORT_ALIVE: {
        const bool alive = socket.GetHandle() != OS_INVALID_HANDLE;
        *static_cast<bool*>(outArg) = alive;
        return alive ? RV_OK : RV_ERROR_NOT_INITIALIZED;
    }
    case TP_OPT_TRANSPORT_RCV_BUF_LEN:
        return GetBufferOption(socket, SO_RCVBUF, outArg, "SO_RCVBUF");
    case TP_OPT_TRANSPORT_SND_BUF_LEN:
        return GetBufferOption(socket, SO_SNDBUF, outArg, "SO_SNDBUF");
    default:
        RV_LOG_WARN_THIS("unknow inCommand=" << code << ", outArg=" << outArg);
        return RV_ERROR_INVALID_ARG;
    }
}
