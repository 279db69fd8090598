// One shared UDP socket on a local address, registered with the reactor of
// the network thread that made it. Every datagram goes to the transport of
// its (peer, local) address pair; while the port listens, a datagram from a
// new peer first makes a transport for it and indicates it to the listener.
// Lives on its network thread; only the manager's map is shared.
#pragma once

#include <sys/uio.h>

#include <map>
#include <vector>

#include "base/data_package_ptr.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "net/datagram_batch.h"
#include "net/event_handler.h"
#include "net/net_address.h"
#include "net/socket_wrapper.h"

class CThreadWrapper;
class CUdpPortManager;
class CUdpTransport;
class IAcceptor;
class IAcceptorConnectorSink;

// The key of a transport within its port.
struct CUdpAddrPair
{
    CUdpAddrPair(const CNetAddress& peer, const CNetAddress& local);

    unsigned int m_peerIp;
    unsigned short m_peerPort;
    unsigned int m_localIp;
    unsigned short m_localPort;
};

struct CUdpAddrPairCmp
{
    bool operator()(const CUdpAddrPair& a, const CUdpAddrPair& b) const;
};

class CUdpPort : public IEventHandler, public CReferenceControlTimerDeleteT<CSingleThreadMutexWrapper>
{
public:
    // Senders a listening port makes transports for: datagrams from further
    // unknown addresses are dropped, so a flood of source ports cannot make
    // transports without end.
    static constexpr size_t kMaxPeers = 1024;

    static constexpr int kSocketBufferSize = 0x40000;

    // On the calling thread, which must be a network thread.
    explicit CUdpPort(CUdpPortManager* manager);
    ~CUdpPort() override;
    CUdpPort(const CUdpPort&) = delete;
    CUdpPort& operator=(const CUdpPort&) = delete;

    // Binds to `local`; with the any address and a peer, also connects to it.
    int Open(const CNetAddress& local, const CNetAddress* peer);
    // 0; 10003 when listening already; or the opening failure.
    int StartListen(IAcceptor* acceptor, IAcceptorConnectorSink* sink, const CNetAddress& local);
    int StopListen();
    // 0 with `transport` held by the port's map only; 10012 when the peer
    // has a transport here already; or the opening failure.
    int Connect(const CNetAddress& peer, const CNetAddress* local, CUdpTransport*& transport);
    // From a closing transport, on the network thread.
    void RemoveTransport(const CNetAddress& peer);
    void Close();

    OS_HANDLE GetHandle() const override { return m_socket.GetHandle(); }
    int OnInput(OS_HANDLE fd) override;
    // The socket has room again: what waits for it leaves, and the
    // transports refused meanwhile hear OnSend once the queue has room.
    int OnOutput(OS_HANDLE fd) override;
    int OnClose(OS_HANDLE fd, MASK mask) override;

    // While the port hands received datagrams on, what its transports send
    // waits and leaves with one sendmmsg when they are handed on, or once
    // kMaxQueuedSends wait: the answers to a burst go out as a burst. What
    // the socket has no room for then waits for its next writable event,
    // and later sends queue behind it.
    static constexpr size_t kMaxQueuedSends = 32;
    bool IsQueuingSends() const { return m_batchingSends || !m_queuedSends.empty(); }
    // Keeps the unread bytes of `data` (one datagram) to send in turn: 0;
    // 10013 while kMaxQueuedSends wait for room; 10007.
    int QueueSend(CUdpTransport* transport, CDataPackage& data);
    // A send of `transport` was answered 10013: it hears OnSend once the
    // socket has room and fewer than kMaxQueuedSends wait.
    void WaitForRoom(CUdpTransport* transport);

    CThreadWrapper* GetNetworkThread() const { return m_networkThread; }
    iovec* GetIov() const { return m_iov; }
    const CUdpSocket& GetSocket() const { return m_socket; }
    CUdpSocket& GetSocket() { return m_socket; }
    const CNetAddress& GetLocalAddr() const { return m_localAddr; }

private:
    using TransportMap = std::map<CUdpAddrPair, CSmartPointer<CUdpTransport>, CUdpAddrPairCmp>;

    int FailOpen(int rv);
    void CheckNetworkThread() const;
    CUdpTransport* FindTransport(const CNetAddress& peer) const;
    CUdpTransport* AddTransport(const CNetAddress& peer, unsigned char acceptor);
    // Hands one datagram to the transport of its sender, made first for a
    // new sender while listening.
    void Dispatch(const char* data, unsigned length, const CNetAddress& source);
    void FlushSends();
    void TellRoom();

    struct CQueuedSend
    {
        CSmartPointer<CUdpTransport> m_transport;
        CDataPackagePtr m_data;
    };

    CUdpPortManager* m_manager;
    CThreadWrapper* m_networkThread;
    IAcceptor* m_acceptor = nullptr;
    IAcceptorConnectorSink* m_listenerSink = nullptr;
    CUdpSocket m_socket;
    CNetAddress m_localAddr;
    TransportMap m_transports;
    // Datagrams of new senders dropped while the port held kMaxPeers.
    size_t m_droppedSenders = 0;
    iovec* m_iov = nullptr;
    CDatagramBatch* m_batch = nullptr;
    bool m_batchingSends = false;
    std::vector<CQueuedSend> m_queuedSends;
    std::vector<CSmartPointer<CUdpTransport>> m_refusedSenders;
};
