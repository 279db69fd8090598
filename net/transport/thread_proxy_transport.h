// The user-thread half of a connection whose real transport runs on a
// network thread. Every call of the user travels to the network thread by a
// message, every callback of the real transport comes back by one, through
// first-in, first-out queues, so the user sees receive, send-ready and
// disconnect in the order the real transport raised them. Data the real
// transport refuses waits on the network side, in order. Made on the network
// thread; always deleted there. Once the user has let go of the proxy
// (Disconnect, its disconnect report or the last release), the network side
// no longer touches the user thread, which may end at once.
#pragma once

#include <atomic>
#include <list>
#include <memory>

#include "base/data_package_ptr.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/net_address.h"
#include "net/transport/transport.h"
#include "net/user_thread_gate.h"

class CThreadWrapper;

class CThreadProxyTransport : public ITransport,
                              public ITransportSink,
                              public CReferenceControlT<CMutexWrapper>,
                              public CTimerWrapperSink
{
public:
    // On the network thread: keeps a reference on `lower`; the creator then
    // opens `lower` with this proxy as its sink.
    CThreadProxyTransport(DWORD type, ITransport* lower, CThreadWrapper* userThread, CThreadWrapper* networkThread);
    ~CThreadProxyTransport() override;
    CThreadProxyTransport(const CThreadProxyTransport&) = delete;
    CThreadProxyTransport& operator=(const CThreadProxyTransport&) = delete;

    // User side, on the user thread.
    uint32_t AddReference() override;
    uint32_t ReleaseReference() override;
    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    int SendData(CDataPackage& data) override;
    int SendDataByUDP(CDataPackage& data, DataFlag flag, int ttl, unsigned char byChannelID) override;
    int SetOption(unsigned int code, void* arg) override;
    int GetOption(unsigned int code, void* arg) override;
    int Disconnect(int reason) override;

    // Real transport side, on the network thread.
    void OnReceive(CDataPackage& data, ITransport* transport) override;
    void OnSend(ITransport* transport) override;
    void OnDisconnect(int reason, ITransport* transport) override;

    // Starts the deletion on the network thread.
    void OnTimer(CTimerWrapper* timer) override;

protected:
    void OnReferenceDestory() override;

private:
    class CSendDataMsg;
    class CDisconnectMsg;
    class COnReceiveMsg;
    class COnSendMsg;
    class COnDisconnectMsg;
    class CCallbackHold;

    // Data waiting until the real transport takes data again.
    struct CBufferItem
    {
        CDataPackagePtr m_data;
        DataFlag m_flag;
        int m_ttl;
        unsigned char m_channelId;
    };

    bool IsStopped() const { return m_stopped.load(); }
    // The real transport is gone (reported its disconnect) or the proxy stopped.
    bool IsOff() const { return IsStopped() || m_lowerGone.load(); }
    // Stops the proxy for the user; the network side posts nothing more.
    void StopForUser();
    bool OnNetworkThread() const;
    // Network side: the real transport refused data, so the user is owed an
    // OnSend and its sends are refused meanwhile.
    void Block();
    int SendToLower(CBufferItem& item);
    int Send_i(CDataPackage& data, DataFlag flag, int ttl, unsigned char channelId, const char* what);
    int PostToNetwork(CDataPackage& data, DataFlag flag, int ttl, unsigned char channelId);
    // A network-side send of a message's data; refused data waits.
    int SendOrBuffer(CDataPackagePtr data, DataFlag flag, int ttl, unsigned char channelId);

    std::atomic<bool> m_stopped{false};
    // Closed when the proxy stops for the user.
    CUserThreadGate m_userGate;
    ITransportSink* m_sink = nullptr;
    const DWORD m_type;
    // Held until the proxy goes, so that options forwarded from the user
    // thread never reach a deleted transport; m_lowerGone marks it ended.
    CSmartPointer<ITransport> m_lowerTransport;
    std::atomic<bool> m_lowerGone{false};
    CThreadWrapper* const m_userThread;
    CThreadWrapper* const m_networkThread;
    CTimerWrapper m_deleteTimer;
    // Network thread only: m_needOnSend is set exactly while data waits
    // (or a send failed for good).
    std::list<CBufferItem> m_bufferList;
    bool m_needOnSend = false;
    // The user's view of m_needOnSend: its sends get 10013 while set. A
    // forced send clears only this one, so the data it lets through still
    // waits behind the rest and the OnSend still follows.
    std::atomic<bool> m_sendsRefused{false};
    CNetAddress m_peerAddr;
};
