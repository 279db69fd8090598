// The transport of one UDP peer on a shared port: each SendData is one
// datagram to the peer, each datagram from the peer one OnReceive. The port
// owns the socket and the transport (its map holds the first reference) and
// drives it on the port's network thread. The user may bind the transport to
// another thread; sends, receives and the close then cross by messages, and
// the sink hears everything on the bound thread.
// No call waits for another thread: that thread may be waiting for this one.
#pragma once

#include <atomic>

#include "base/data_package_ptr.h"
#include "base/msg.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/net_address.h"
#include "net/transport/transport_base.h"

class CUdpPort;
class CUdpSocket;

class CUdpTransport : public CTransportBase, public CTimerWrapperSink
{
public:
    // Made by `port` with no reference and no sink, bound to `thread`.
    CUdpTransport(CUdpPort* port, const CNetAddress& peer, unsigned char acceptor, CThreadWrapper* thread);
    ~CUdpTransport() override;

    // 0 sent (or posted to the port's thread, or queued by the port while
    // it hands received datagrams on or waits for room); 10013 would block,
    // and the sink hears OnSend, on the port's thread, once the port has
    // room; 20001 failed, the transport then closes from a timer; 10002
    // closed.
    int SendData(CDataPackage& data) override;
    // The options of the port's socket are set and read on the calling
    // thread, while the port holds the socket open.
    int SetOption(unsigned int code, void* arg) override;
    int GetOption(unsigned int code, void* arg) override;

    // The close after a failed send.
    void OnTimer(CTimerWrapper* timer) override;
    // The port's socket failed, or a send did: the transport leaves its port
    // at once, and its sink hears of it on the bound thread.
    int OnClose(OS_HANDLE handle, MASK mask) override;

    // One datagram of this peer, on the port's network thread; the bytes
    // are valid during the call only.
    void OnReceiveCallback(const char* data, unsigned length, const CNetAddress& from);
    // The port is going away without the transport having closed.
    void DetachPort() { LeavePort(); }
    // The port has room again after refusing a send of this transport: the
    // sink hears OnSend on the bound thread.
    void OnSendReady();
    // A batched datagram of `length` bytes failed with errno: 20001, and
    // the transport closes from a timer.
    int OnSendFailed(DWORD length, DWORD iovNum);
    const CNetAddress& GetPeerAddr() const { return m_peerAddr; }

    unsigned char IsAcceptor() const { return m_acceptor; }
    int RegisterHandler() override { return RV_OK; }

protected:
    int Open_t() override { return RV_OK; }
    int Close_t(int reason) override;
    bool CanBind() const override { return !m_closePending; }
    CThreadWrapper* GetBindThread() const override { return m_bindThread; }
    void MoveToThread(CThreadWrapper* target) override { m_bindThread = target; }

private:
    class CUdpSendData;
    class CUdpRecvData;
    class CUdpPortClose;
    class CUdpSinkCall;

    using PortOption = int (CUdpTransport::*)(CUdpPort& port, unsigned int code, void* arg);
    using SinkCall = void (CUdpTransport::*)();

    int SendData_i(CDataPackage& data);
    void OnRecvData(CDataPackage& data, const CNetAddress& from);
    // Runs `call` on the bound thread, at once when that is this one: the
    // user disconnects there, so the sink is read and cleared there only.
    void OnBoundThread(SinkCall call);
    void TellSendReady();
    void Close_i();
    // Clears the port and returns what it was; only the port's own close
    // paths call it, before the port closes its socket.
    CUdpPort* LeavePort();
    // The port, or null once the transport has left it or its user closed it.
    CUdpPort* OpenPort() const { return m_userClosed ? nullptr : m_port.load(); }
    bool IsBoundToPortThread() const;
    bool IsSocketValid(const CUdpPort* port) const;
    // Runs `option` on the calling thread while the port holds the socket
    // open: 20012 once the transport is closed.
    int WithPort(PortOption option, unsigned int code, void* arg);
    int SetPortOption(CUdpPort& port, unsigned int code, void* arg);
    int GetPortOption(CUdpPort& port, unsigned int code, void* arg);
    int SetBufferOption(CUdpSocket& socket, int option, void* arg, const char* name);
    int GetBufferOption(CUdpSocket& socket, int option, void* arg, const char* name);

    // Cleared on the port's thread, under m_socketLock, when the transport
    // leaves its port or the port goes; the port closes its socket only
    // after. The socket is used off the port's thread under the lock only;
    // there each call reads the port once.
    std::atomic<CUdpPort*> m_port;
    // Set by a close from a thread other than the port's, which does not
    // wait for the port's thread to let the transport go.
    std::atomic<bool> m_userClosed{false};
    CThreadWrapper* const m_portThread;
    // Moved by the user's thread while the port's thread routes datagrams
    // by it: each call reads it once.
    std::atomic<CThreadWrapper*> m_bindThread;
    // The port's thread closes the transport from this timer after a failed
    // send; the flag tells the user's thread, which may be binding it.
    CTimerWrapper m_closeTimer;
    std::atomic<bool> m_closePending{false};
    CNetAddress m_peerAddr;
    unsigned char m_acceptor;
};
