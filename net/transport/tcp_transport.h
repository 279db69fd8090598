// One connected TCP socket driven by the reactor of one network thread:
// readable events become OnReceive, a writable event after a refused send
// becomes OnSend, an error or the end of the stream OnDisconnect(20001).
// All calls come on the bound thread, the bind-thread option included (it
// takes the socket off that thread's reactor; m_bindMutex keeps it apart
// from the destructor). Only the socket options, which a thread proxy
// forwards from its user's thread (under m_socketLock), and the reference
// count are touched elsewhere.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <string>

#include "base/mutex_wrapper.h"
#include "base/timer_wrapper.h"
#include "net/net_address.h"
#include "net/receive_blocks.h"
#include "net/socket_wrapper.h"
#include "net/transport/transport_base.h"

class CTcpTransport : public CTransportBase, public CTimerWrapperSink
{
public:
    // Bound to `thread`, which must be a network thread; the creator stores
    // the connected, non-blocking socket through GetPeer().
    explicit CTcpTransport(CThreadWrapper* thread);
    ~CTcpTransport() override;

    CTcpSocket& GetPeer() { return m_socket; }
    // Bytes already read from the socket by its previous owner (a proxy
    // handshake): the sink gets them first, soon after the open.
    void HoldReceived(const std::string& bytes) { m_heldInput = bytes; }
    OS_HANDLE GetHandle() const override { return m_socket.GetHandle(); }

    int SendData(CDataPackage& data) override;
    int SetOption(unsigned int code, void* arg) override;
    int GetOption(unsigned int code, void* arg) override;

    int OnInput(OS_HANDLE handle) override;
    void OnInputHangUp(OS_HANDLE handle) override;
    int OnOutput(OS_HANDLE handle) override;
    // The deferred close after a failed send.
    void OnTimer(CTimerWrapper* timer) override;

    int RegisterHandler() override;

protected:
    int Open_t() override;
    int Close_t(int reason) override;
    bool CanBind() const override;
    CThreadWrapper* GetBindThread() const override { return m_bindThread.load(); }
    void MoveToThread(CThreadWrapper* target) override;

private:
    // Takes the transport off its reactor; it has no bound thread afterwards.
    void RemoveHandler();
    void TakeTransferAreas(CThreadWrapper* thread);
    // Sends the unread bytes of `data` without touching it; `sent` gets the
    // count that went out. 0, 10013 (would block) or 20001.
    int SendChain(const CDataPackage& data, DWORD& sent);
    bool IsBoundToCurrentThread() const;
    int SetIntOption(int level, int option, void* arg);
    // For options whose failure is only logged.
    void SetIntOptionLogged(int level, int option, void* arg, const char* name);
    int GetIntOption(int level, int option, void* arg);
    // Hands the held bytes to the sink; false when the sink gave up the transport.
    bool DeliverHeldInput();

    std::atomic<CThreadWrapper*> m_bindThread;
    CReceiveBlocks* m_recvBlocks = nullptr;
    iovec* m_iov = nullptr;
    CTcpSocket m_socket;
    bool m_needOnSend = false;
    // The peer sends nothing more: read on to the end of the stream.
    bool m_bPeerShutdown = false;
    CNetAddress m_peerAddr;
    std::string m_heldInput;
    CTimerWrapper m_closeTimer;
    CRecursiveMutexWrapper m_bindMutex;
};
