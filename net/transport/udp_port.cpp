/*
 * Runs one UDP socket for many peers and splits its traffic among transports kept in a map by
 * address pair. Open fills m_localAddr, half of each key, so it has to come before any lookup.
 * Read events pass from OnInput through Dispatch to a transport; answers sent meanwhile gather in
 * m_queuedSends and leave through FlushSends. If the socket is full, the rest waits for OnOutput,
 * which flushes again and, once the queue has room, wakes the transports in m_refusedSenders.
 * Nothing here takes a lock, so StartListen, StopListen and Connect check that they run on the
 * port's network thread.
 */
#include "net/transport/udp_port.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <tuple>

#include "base/log_wrapper.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/acceptor/acceptor.h"
#include "net/ace_reactor.h"
#include "net/current_thread.h"
#include "net/network_thread_manager.h"
#include "net/transport/udp_port_manager.h"
#include "net/transport/udp_transport.h"

CUdpAddrPair::CUdpAddrPair(const CNetAddress& peer, const CNetAddress& local)
    : m_peerIp(peer.GetIpAddrIn4Bytes()),
      m_peerPort(peer.GetPtr()->sin_port),
      m_localIp(local.GetIpAddrIn4Bytes()),
      m_localPort(local.GetPtr()->sin_port)
{
}

// Two pairs match only when all four fields do. sin_port is in network byte order, so ports need
// not sort by number; the map just needs a consistent order.
bool CUdpAddrPairCmp::operator()(const CUdpAddrPair& a, const CUdpAddrPair& b) const
{
    return std::tie(a.m_peerIp, a.m_peerPort, a.m_localIp, a.m_localPort) <
           std::tie(b.m_peerIp, b.m_peerPort, b.m_localIp, b.m_localPort);
}

// Ties the port to the calling thread and looks up that thread's iovec table and receive batch.
// Without a current thread it stops early, m_iov and m_batch stay null, and Open then refuses with
// RV_ERROR_INVALID_STATE.
CUdpPort::CUdpPort(CUdpPortManager* manager)
    : m_manager(manager), m_networkThread(CThreadManager::Instance()->GetCurrentThread())
{
    RV_LOG_INFO_THIS("new port");
    RV_ASSERT_RETURN_VOID(m_networkThread);
    RV_ASSERT(m_networkThread->GetType() == CThreadManager::TT_NETWORK);
    CNetworkThreadManager* threads = CNetworkThreadManager::Instance();
    char* buffer = nullptr;
    const int rv = threads->GetTrptBuffer(m_networkThread->GetId(), m_iov, buffer);
    RV_ASSERT(RV_SUCCEEDED(rv));
    const int batch = threads->GetDatagramBatch(m_networkThread->GetId(), m_batch);
    RV_ASSERT(RV_SUCCEEDED(batch));
}

CUdpPort::~CUdpPort()
{
    RV_LOG_INFO_THIS("delete port, fd=" << GetHandle());
    Close();
}

void CUdpPort::CheckNetworkThread() const
{
    RV_ASSERT(m_networkThread && IsEqualCurrentThread(m_networkThread->GetId()));
}

// Registers with the reactor last, so no event arrives before the address and options are set. A
// failure after the bind goes through FailOpen, which closes the socket again.
int CUdpPort::Open(const CNetAddress& local, const CNetAddress* peer)
{
    // Without its thread's reactor and buffers a port cannot work.
    RV_ASSERT_RETURN(m_batch && m_iov, RV_ERROR_INVALID_STATE);
    if (m_socket.Open(local) == -1) {
        RV_LOG_ERROR_THIS("socket Open failed! addr=" << local.GetIpDisplayName() << ", port=" << local.GetPort()
                                                      << ", ip value=" << local.GetIpAddrIn4Bytes()
                                                      << ", err=" << errno);
        return RV_ERROR_NETWORK_SOCKET_ERROR;
    }
    // On a UDP socket connect sends nothing: it fixes the peer and makes the system pick the
    // source address by route, so GetLocalAddr then reads that address in place of 0. Such a
    // socket receives from that peer alone.
    if (local.GetIpAddrIn4Bytes() == 0 && peer != nullptr) {
        if (::connect(m_socket.GetHandle(), reinterpret_cast<const sockaddr*>(peer->GetPtr()),
                      static_cast<socklen_t>(peer->GetSize())) == -1) {
            RV_LOG_ERROR_THIS("socket connect failed! err=" << errno);
            return FailOpen(RV_ERROR_NETWORK_SOCKET_ERROR);
        }
        if (m_socket.GetLocalAddr(m_localAddr) == -1) {
            RV_LOG_ERROR_THIS("GetLocalAddr failed! err=" << errno);
            return FailOpen(RV_ERROR_NETWORK_SOCKET_ERROR);
        }
    } else if (m_socket.GetLocalAddr(m_localAddr) == -1) {
        RV_LOG_ERROR_THIS("CUdpPort::Open, GetLocalAddr failed! err=" << errno);
        return FailOpen(RV_ERROR_NETWORK_SOCKET_ERROR);
    }
    // OnInput reads until a batch comes back short and FlushSends sends until EAGAIN; on a
    // blocking socket either could stall the whole network thread.
    m_socket.Enable(CUdpSocket::NON_BLOCK);
    const int size = kSocketBufferSize;
    int nOption = m_socket.SetOption(SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    RV_ASSERT(nOption == 0);
    nOption = m_socket.SetOption(SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    RV_ASSERT(nOption == 0);
    const int rv = m_networkThread->GetReactor()->RegisterHandler(this, READ_MASK | WRITE_MASK);
    if (RV_FAILED(rv)) {
        RV_LOG_WARN_THIS("RegisterHandler failed! rv=" << rv);
        return FailOpen(rv);
    }
    RV_LOG_INFO_THIS("fd=" << GetHandle() << " ip=" << m_localAddr.GetIpDisplayName()
                           << " port=" << m_localAddr.GetPort());
    return RV_OK;
}

// Undoes a partly done Open and hands rv back for the caller to return. The handler leaves the
// reactor before the socket closes, since the system may reuse the descriptor number at once.
int CUdpPort::FailOpen(int rv)
{
    if (GetHandle() != OS_INVALID_HANDLE) {
        m_networkThread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
        m_socket.Close(0);
    }
    return rv;
}

// Opens the socket only if an earlier Connect has not done so. The listener is stored after that,
// so a failed open leaves the port not listening. Both pointers are raw and must stay valid until
// StopListen or Close clears them.
int CUdpPort::StartListen(IAcceptor* acceptor, IAcceptorConnectorSink* sink, const CNetAddress& local)
{
    CheckNetworkThread();
    if (m_acceptor != nullptr) {
        RV_LOG_WARN_THIS("CUdpPort::StartListen, already listen! address=" << local.GetIpDisplayName() << ":"
                                                                         << local.GetPort());
        return RV_ERROR_ALREADY_INITIALIZED;
    }
    if (GetHandle() == OS_INVALID_HANDLE) {
        const int rv = Open(local, nullptr);
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    m_acceptor = acceptor;
    m_listenerSink = sink;
    RV_LOG_INFO_THIS("ip=" << local.GetIpDisplayName() << ", port=" << local.GetPort() << ", sink=" << sink
                           << ", fd=" << GetHandle() << ", ipvalue=" << local.GetIpAddrIn4Bytes());
    return RV_OK;
}

int CUdpPort::StopListen()
{
    CheckNetworkThread();
    RV_LOG_INFO_THIS("m_acceptor=" << m_acceptor);
    if (m_acceptor == nullptr) {
        return RV_OK;
    }
    // The port stays alive through the disconnects: the last one may
    // remove it from the manager.
    CSmartPointer<CUdpPort> self(this);
    for (auto it = m_transports.begin(); it != m_transports.end();) {
        CSmartPointer<CUdpTransport> transport = it->second;
        // Step on first: Disconnect may erase this entry, which would invalidate an iterator still
        // on it.
        ++it;
        if (transport->IsAcceptor()) {
            transport->Disconnect(0);
        }
    }
    // Cleared after the loop: while m_listenerSink is set, RemoveTransport does not remove the
    // port, so an emptied map is dealt with once, below. If transports from Connect remain, the
    // last to leave removes the port.
    m_acceptor = nullptr;
    m_listenerSink = nullptr;
    if (m_transports.empty()) {
        RV_LOG_INFO_THIS("transport empty.");
        m_manager->RemovePort(this);
    }
    return RV_OK;
}

int CUdpPort::Connect(const CNetAddress& peer, const CNetAddress* local, CUdpTransport*& transport)
{
    CheckNetworkThread();
    if (GetHandle() == OS_INVALID_HANDLE) {
        const int rv = Open(local != nullptr ? *local : CNetAddress(), &peer);
        if (RV_FAILED(rv)) {
            return rv;
        }
    }
    if (FindTransport(peer) != nullptr) {
        RV_LOG_WARN_THIS("transport found!");
        return RV_ERROR_FOUND;
    }
    transport = AddTransport(peer, 0);
    RV_LOG_INFO_THIS("connect() successful. localip=" << m_localAddr.GetIpDisplayName()
                                                      << ", port=" << m_localAddr.GetPort()
                                                      << ", peerip=" << peer.GetIpDisplayName()
                                                      << ", port=" << peer.GetPort() << ", fd=" << GetHandle());
    return RV_OK;
}

CUdpTransport* CUdpPort::FindTransport(const CNetAddress& peer) const
{
    const auto it = m_transports.find(CUdpAddrPair(peer, m_localAddr));
    return it != m_transports.end() ? it->second.Get() : nullptr;
}

// Callers first make sure the peer has no entry: emplace would keep the old one, and the new
// transport would lose its holder while its pointer is still returned.
CUdpTransport* CUdpPort::AddTransport(const CNetAddress& peer, unsigned char acceptor)
{
    CUdpTransport* transport = new CUdpTransport(this, peer, acceptor, m_networkThread);
    m_transports.emplace(CUdpAddrPair(peer, m_localAddr), transport);
    return transport;
}

int CUdpPort::OnInput(OS_HANDLE fd)
{
    CNetAddress source;
    int received = 0;
    // Edge-triggered: read until a batch comes back short, when the queue
    // was empty, or the port closed meanwhile.
    do {
        mmsghdr* messages = m_batch->Prepare();
        RV_ASSERT_RETURN(messages, 0);
        received = m_socket.RecvMany(messages, CDatagramBatch::kCount);
        // Makes IsQueuingSends true, so answers sent from the callbacks below are queued and leave
        // together in the flush after the loop.
        m_batchingSends = true;
        // A callback may close the port; the handle check then drops the rest of the batch.
        for (int i = 0; i < received && GetHandle() != OS_INVALID_HANDLE; ++i) {
            source.SetSockAddr(m_batch->Source(i));
            if (m_batch->Length(i) > 0) {
                Dispatch(m_batch->Data(i), m_batch->Length(i), source);
            }
        }
        m_batchingSends = false;
        FlushSends();
    } while (received == static_cast<int>(CDatagramBatch::kCount) && GetHandle() != OS_INVALID_HANDLE);
    if (received == -1 && errno != EAGAIN) {
        RV_LOG_WARN_THIS("RecvFrom() failed!, ip=" << source.GetIpDisplayName() << ", port=" << source.GetPort()
                                                   << ", nRecv=" << received << ", fd=" << fd
                                                   << ", err=" << errno);
        CSmartPointer<CUdpTransport> transport(FindTransport(source));
        if (transport.Get() != nullptr) {
            transport->OnClose(fd, READ_MASK);
        }
    }
    return 0;
}

// The smart pointer keeps the transport alive should a callback close it. For a new sender
// OnConnectIndication comes before the data, which gives the listener its chance to set a sink;
// OnRecvData passes nothing on while there is none.
void CUdpPort::Dispatch(const char* data, unsigned length, const CNetAddress& source)
{
    CSmartPointer<CUdpTransport> transport(FindTransport(source));
    if (transport.Get() == nullptr) {
        if (m_listenerSink == nullptr) {
            return;
        }
        if (m_transports.size() >= kMaxPeers) {
            // Logs the 1st, 1001st and 2001st drop and so on: the counter is tested before it
            // grows and printed after, so 1000 passes the test and 1001 is shown.
            if (m_droppedSenders++ % 1000 == 0) {
                RV_LOG_WARN_THIS("too many peers, dropped from new senders=" << m_droppedSenders);
            }
            return;
        }
        transport = AddTransport(source, 1);
        RV_LOG_INFO_THIS("src_ip=" << source.GetIpDisplayName() << ", src_port=" << source.GetPort()
                                   << ", dst_ip=" << m_localAddr.GetIpDisplayName()
                                   << ", dst_port=" << m_localAddr.GetPort());
        m_listenerSink->OnConnectIndication(RV_OK, transport.Get(), m_acceptor);
    }
    transport->OnReceiveCallback(data, length, source);
}

// With kMaxQueuedSends at 32, the 32nd entry triggers a flush here. If the socket has no room for
// any of them, the queue stays full and the 33rd send is refused.
int CUdpPort::QueueSend(CUdpTransport* transport, CDataPackage& data)
{
    if (m_queuedSends.size() >= kMaxQueuedSends) {
        return RV_ERROR_PARTIAL_DATA;
    }
    CDataPackagePtr copy(data.DuplicatePackage());
    RV_ASSERT_RETURN(copy, RV_ERROR_OUT_OF_MEMORY);
    m_queuedSends.push_back(CQueuedSend{transport, std::move(copy)});
    if (m_queuedSends.size() == kMaxQueuedSends) {
        FlushSends();
    }
    return RV_OK;
}

void CUdpPort::WaitForRoom(CUdpTransport* transport)
{
    const auto known = [transport](const CSmartPointer<CUdpTransport>& refused) {
        return refused.Get() == transport;
    };
    if (std::none_of(m_refusedSenders.begin(), m_refusedSenders.end(), known)) {
        m_refusedSenders.emplace_back(transport);
    }
}

int CUdpPort::OnOutput(OS_HANDLE /*fd*/)
{
    FlushSends();
    // Still full after the flush means the socket had no room; senders woken now would be refused
    // again, so they wait for the next writable event.
    if (m_queuedSends.size() < kMaxQueuedSends) {
        TellRoom();
    }
    return 0;
}

void CUdpPort::TellRoom()
{
    // Taken out first: a sender refused again from its OnSend waits for the
    // next room, and one that closes from it leaves the list.
    CSmartPointer<CUdpPort> self(this);
    std::vector<CSmartPointer<CUdpTransport>> refused;
    refused.swap(m_refusedSenders);
    for (auto& transport : refused) {
        transport->OnSendReady();
    }
}

void CUdpPort::FlushSends()
{
    if (m_queuedSends.empty()) {
        return;
    }
    if (GetHandle() == OS_INVALID_HANDLE) {
        m_queuedSends.clear();
        return;
    }
    mmsghdr messages[kMaxQueuedSends] = {};
    DWORD lengths[kMaxQueuedSends] = {};
    DWORD used = 0;
    const size_t count = m_queuedSends.size();
    for (size_t i = 0; i < count; ++i) {
        const CNetAddress& peer = m_queuedSends[i].m_transport->GetPeerAddr();
        msghdr& header = messages[i].msg_hdr;
        header.msg_name = const_cast<sockaddr_in*>(peer.GetPtr());
        header.msg_namelen = static_cast<socklen_t>(peer.GetSize());
        const CDataPackage* rest = nullptr;
        // The messages share one iovec table, each taking the next free slice: datagrams of 2 and
        // 3 blocks use entries 0-1 and 2-4, while used goes from 0 to 2 to 5.
        header.msg_iov = m_iov + used;
        header.msg_iovlen =
            m_queuedSends[i].m_data->FillIov(m_iov + used, CThreadInfo::kIovCount - used, lengths[i], rest);
        // A longer chain leaves as the blocks that fit.
        RV_ASSERT(rest == nullptr);
        used += static_cast<DWORD>(header.msg_iovlen);
    }
    size_t first = 0;
    while (first < count) {
        // SendMany may take just a part: with 5 waiting and 3 sent, first becomes 3 and the next
        // call starts at the fourth message. An error then concerns that message, and EINTR tries
        // it again.
        const int sent = m_socket.SendMany(messages + first, static_cast<unsigned>(count - first));
        if (sent > 0) {
            first += static_cast<size_t>(sent);
        } else if (errno == EAGAIN) {
            // The rest was answered as sent: it waits for room, in order.
            break;
        } else if (errno != EINTR) {
            // OnSendFailed leaves the close to a timer, so m_queuedSends does not change while
            // this loop indexes it.
            m_queuedSends[first].m_transport->OnSendFailed(lengths[first],
                                                           static_cast<DWORD>(messages[first].msg_hdr.msg_iovlen));
            ++first;
        }
    }
    m_queuedSends.erase(m_queuedSends.begin(), m_queuedSends.begin() + static_cast<std::ptrdiff_t>(first));
}

int CUdpPort::OnClose(OS_HANDLE fd, MASK mask)
{
    RV_LOG_INFO_THIS("fd=" << fd << ", inMask=" << mask);
    CSmartPointer<CUdpPort> self(this);
    for (auto it = m_transports.begin(); it != m_transports.end();) {
        CSmartPointer<CUdpTransport> transport = it->second;
        ++it;
        transport->OnClose(fd, mask);
    }
    return 0;
}

// Close_i passes the transport's own address, so peer is not read after the map's erase, which may
// free that transport. Datagrams it queued stay in m_queuedSends, each holding a reference, and
// still leave unless the port closes first.
void CUdpPort::RemoveTransport(const CNetAddress& peer)
{
    const auto leaving = [&peer](const CSmartPointer<CUdpTransport>& refused) {
        return refused->GetPeerAddr() == peer;
    };
    m_refusedSenders.erase(std::remove_if(m_refusedSenders.begin(), m_refusedSenders.end(), leaving),
                           m_refusedSenders.end());
    m_transports.erase(CUdpAddrPair(peer, m_localAddr));
    if (m_listenerSink == nullptr && m_transports.empty()) {
        RV_LOG_INFO_THIS("transport & acceptor empty.");
        // This may drop the last reference to the port, so nothing follows it.
        m_manager->RemovePort(this);
    }
}

// May run twice, as the destructor calls it too: the map and lists are then empty, and an invalid
// handle skips the socket part.
void CUdpPort::Close()
{
    m_acceptor = nullptr;
    m_listenerSink = nullptr;
    // Transports still held elsewhere answer as closed from now on, before
    // the socket goes: their threads read only the detachment.
    TransportMap transports;
    transports.swap(m_transports);
    for (auto& entry : transports) {
        entry.second->DetachPort();
    }
    m_queuedSends.clear();
    m_refusedSenders.clear();
    if (GetHandle() != OS_INVALID_HANDLE) {
        m_networkThread->GetReactor()->RemoveHandler(this, EVENT_BITS_MASK);
        m_socket.Close(0);
    }
}
