// The common base of the socket transports (TCP, UDP): opening with a sink,
// the close callback, the type-of-service setting and the move to another
// network thread. Reference counted; the last release deletes the transport
// from a zero-delay timer on the releasing thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/msg.h"
#include "base/mutex_wrapper.h"
#include "base/reference_control_timer_delete.h"
#include "base/smart_pointer.h"
#include "net/event_handler.h"
#include "net/transport/bind_thread_opt_param.h"
#include "net/transport/transport.h"

class CSocketWrapper;
class CThreadWrapper;

class CTransportBase : public ITransport, public IEventHandler, public CReferenceControlTimerDeleteT<CMutexWrapper>
{
public:
    CTransportBase() = default;
    CTransportBase(const CTransportBase&) = delete;
    CTransportBase& operator=(const CTransportBase&) = delete;

    uint32_t AddReference() override;
    uint32_t ReleaseReference() override;
    int OpenWithSink(ITransportSink* sink) override;
    ITransportSink* GetSink() const override { return m_sink; }
    int Disconnect(int reason) override;

    // The reactor dropped the socket, or a failed send ends the transport:
    // closes it and tells the sink OnDisconnect(20001).
    int OnClose(OS_HANDLE handle, MASK mask) override;

    // Registers with the reactor of the bound network thread.
    virtual int RegisterHandler() = 0;

protected:
    // Prepares the socket and registers it.
    virtual int Open_t() = 0;
    // Unregisters and closes the socket.
    virtual int Close_t(int reason) = 0;

    // Steps of the bind-thread option that every socket transport shares.
    // The transport supplies its state through the three hooks below.
    int BindThread(CBindThreadOptParam& param);
    // A closed transport or one whose close is pending cannot move.
    virtual bool CanBind() const = 0;
    virtual CThreadWrapper* GetBindThread() const = 0;
    // Leaves the current reactor and takes the target's transfer areas.
    virtual void MoveToThread(CThreadWrapper* target) = 0;

    // Takes the transport off the load of the thread it was counted on, once.
    // A bind after it counts nothing: the transport is closing.
    void ReleaseThreadLoad();

    static int SetTos2Socket(CSocketWrapper& socket, void* arg);
    // The bytes waiting on the socket, into the DWORD at arg: 0 or 20001.
    int GetFioNread(const CSocketWrapper& socket, void* arg);
    static int SetQos2Socket(OS_HANDLE handle, int value);

    // Tells the sink once that the transport closed (20001), and lets it
    // go; a user that let go first hears nothing.
    void TellClosed();

    // Read and cleared on the bound thread only, where the user calls
    // OpenWithSink and Disconnect.
    ITransportSink* m_sink = nullptr;
    // Socket options are answered on the calling thread: the transport's
    // network thread, or a thread proxy's user while that thread may be
    // closing the socket. The close lets the socket go under this lock and
    // the options use it under the lock only, so an option never reaches a
    // socket that is closing, nor one whose number a new socket took.
    CMutexWrapper m_socketLock;

private:
    // A network thread's load that the transport counts in, with the
    // strategy and group it was counted under.
    struct CCountedLoad
    {
        OS_THREAD_ID thread;
        LBStrategy strategy;
        std::string groupId;
    };

    static void GiveBack(const CCountedLoad& load);
    bool IsLoadCounted() const;

    // The user's thread binds while the transport's network thread may be
    // closing it: both go through the lock.
    mutable CMutexWrapper m_loadLock;
    std::optional<CCountedLoad> m_load;
    bool m_loadReleased = false;
};

// Posted to the new network thread of a moving transport: registers it there,
// runs the carried messages and then waits for the setter's event.
class COnBindThreadMsg : public IMsg
{
public:
    COnBindThreadMsg(CTransportBase* transport, std::shared_ptr<CEventWrapper> syncEvent, std::vector<IMsg*> msgs);
    ~COnBindThreadMsg() override;
    COnBindThreadMsg(const COnBindThreadMsg&) = delete;
    COnBindThreadMsg& operator=(const COnBindThreadMsg&) = delete;

    int OnMsgHandled() override;

    // Bound on the wait for the setter: it signals right after queuing its
    // own messages, so a longer wait means it has gone wrong.
    static constexpr long kSyncEventTimeoutSec = 5;

private:
    CSmartPointer<CTransportBase> m_transport;
    std::shared_ptr<CEventWrapper> m_syncEvent;
    std::vector<IMsg*> m_msgs;
};
