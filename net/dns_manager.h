// The process-wide asynchronous resolver with its cache. Callers are never
// blocked: a cached name is answered at once; any other name is queued for
// the DNS task thread, and every observer waiting for it is told the
// outcome once, on its own thread, with the topic "DnsManager". Lookups of
// one name are merged. Resolved names stay cached for 600 s, failed ones
// for 3 s. SyncResolve and GetLocalIps look a name up on the caller's own
// thread instead, and RefreshHost forgets a name and queues a fresh lookup.
// Thread-safe; observers are never called with the lock held.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "base/msg.h"
#include "base/mutex_wrapper.h"
#include "base/singleton.h"
#include "base/smart_pointer.h"
#include "base/timer_wrapper.h"
#include "net/dns_record.h"
#include "net/observer.h"

class CThreadWrapper;

class CDnsManager : public IMsg, public CTimerWrapperSink
{
public:
    // One waiting observer; a copy carrying the result is the message that
    // tells it on its listener thread.
    class CObserverAndListener : public IMsg
    {
    public:
        CObserverAndListener(CDnsManager* inManager, IObserver* inObserver, CThreadWrapper* inThread,
                             int inResult, const std::string& inHost);

        int OnMsgHandled() override;

    private:
        // Tells the observer unless its registration has been cancelled or
        // already told.
        void Deliver(int inResult) const;

        friend class CDnsManager;

        CDnsManager* m_dnsManager;
        IObserver* m_observer;
        CThreadWrapper* m_threadListener;
        int m_nResult;
        std::string m_strHost;
        // Tells this registration from a later one of the same observer and name.
        uint64_t m_serial = 0;
        // A lookup's outcome is on its way: another lookup of the name
        // ending meanwhile does not tell it again.
        bool m_bDeliveryPosted = false;
    };

    static CDnsManager* Instance();

    // 0: ioRecord (null on entry) holds a reference to the cached record.
    // 10010: a lookup is queued or running; inObserver, when given, is told
    // once on inThreadListener (null: the calling thread) unless cancelled.
    // 10001: no lookup could be queued. bForce skips the cache.
    int AsyncResolve(CDnsRecord*& ioRecord, const std::string& inHostName, IObserver* inObserver, BOOL bForce,
                     CThreadWrapper* inThreadListener);
    // Looks the name up on the calling thread and waits for it. 0: ioRecord
    // (null on entry) holds a reference to the resolved record, cached or
    // just looked up; 20002: the lookup failed. bForce skips the cache.
    // Observers waiting for the name are told its outcome too.
    int SyncResolve(CDnsRecord*& ioRecord, const std::string& inHostName, BOOL bForce);
    // SyncResolve of this machine's host name; 10001 when it has none.
    int GetLocalIps(CDnsRecord*& ioRecord);
    // Drops the name from the cache and queues a lookup nobody is told of:
    // 10010, or 10001 when it could not be queued. Holders of the old record
    // keep it unchanged.
    int RefreshHost(const std::string& inHostName);
    // 0 when the observer's registration was removed; 10011 when it had none.
    // Made on the listener thread, it wins over a delivery not yet run.
    int CancelResolve(IObserver* inObserver);
    // For a change of network; lookups under way and registrations stay.
    void ClearCache();
    // Stops the DNS thread and forgets registrations, lookups and cache; a
    // lookup the stopped thread ends later is dropped.
    int Shutdown();

    // On the DNS thread: runs every queued lookup.
    int OnMsgHandled() override;
    // The manager is posted to the DNS thread again and again; it is not
    // the queue's to delete.
    void OnDestory() override {}
    // The expiry check.
    void OnTimer(CTimerWrapper* inTimer) override;

    ~CDnsManager() override;
    CDnsManager(const CDnsManager&) = delete;
    CDnsManager& operator=(const CDnsManager&) = delete;

private:
    friend class CSingletonT<CDnsManager>;

    CDnsManager();

    int FindInCache_l(CDnsRecord*& ioRecord, const std::string& inHostName);
    // Queues a lookup of the name, or joins the one pending: 0; when none
    // can be queued the name is cached as failed: 10001.
    int QueueLookup_l(const std::string& inHostName);
    int BeginResolve_l(CDnsRecord* inRecord);
    // The first pending record of the name.
    std::list<CSmartPointer<CDnsRecord>>::iterator FindPending_l(const std::string& inHostName);
    int SpawnDnsThread_l();
    // The calling thread is the one lookups are queued for.
    bool IsDnsThread_l() const;
    int DoGetHostByName_l(CDnsRecord* inRecord);
    int Resolved_l(CDnsRecord* inRecord, int inCode, BOOL inWithCallbacks);
    int TryAddObserver_l(IObserver* inObserver, CThreadWrapper* inThreadListener, const std::string& inHostName);
    int DoCallback_l(int inCode, const std::string& inHostName);
    // Removes the observer's registration; only the one numbered `inSerial`
    // when it is not 0: a delivery never consumes a newer registration.
    int RemoveObserver(IObserver* inObserver, uint64_t inSerial);

    std::map<std::string, CSmartPointer<CDnsRecord>> m_CacheRecords;
    std::list<CSmartPointer<CDnsRecord>> m_PendingRecords;
    std::vector<CObserverAndListener> m_Observers;
    CMutexWrapper m_Mutex;
    CThreadWrapper* m_threadDNS = nullptr;
    CTimerWrapper m_Timer;
    uint64_t m_nextSerial = 1;
};
