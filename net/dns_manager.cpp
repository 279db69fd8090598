#include "net/dns_manager.h"

#include <netdb.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log_wrapper.h"
#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"

namespace {

const char kTopic[] = "DnsManager";

const CTimeValueWrapper kExpiryCheckInterval(3L);
const CTimeValueWrapper kResolvedLifetime(600L);
const CTimeValueWrapper kFailedLifetime(3L);

// Told to observers when a lookup failed without saying why.
constexpr int kUnknownLookupError = 99;

constexpr size_t kHostNameSize = 512;

const IMsgQueue::MsgPriority kPriority = IMsgQueue::MP_NORMAL;

bool IsEqualCurrentThread(OS_THREAD_ID inId)
{
    return pthread_equal(inId, pthread_self()) != 0;
}

// getaddrinfo answers in its own codes; a system failure is told as errno.
int LookupErrorCode(int inGaiResult)
{
    if (inGaiResult != EAI_SYSTEM) {
        return inGaiResult;
    }
    return errno != 0 ? errno : kUnknownLookupError;
}

}  // namespace

CDnsManager::CObserverAndListener::CObserverAndListener(CDnsManager* inManager, IObserver* inObserver,
                                                        CThreadWrapper* inThread, int inResult,
                                                        const std::string& inHost)
    : m_dnsManager(inManager), m_observer(inObserver), m_threadListener(inThread), m_nResult(inResult),
      m_strHost(inHost)
{
    RV_ASSERT(m_dnsManager);
    RV_ASSERT(m_observer);
    RV_ASSERT(m_threadListener);
}

int CDnsManager::CObserverAndListener::OnMsgHandled()
{
    RV_ASSERT(IsEqualCurrentThread(m_threadListener->GetId()));
    Deliver(m_nResult);
    return RV_OK;
}

void CDnsManager::CObserverAndListener::Deliver(int inResult) const
{
    if (m_observer == nullptr || m_dnsManager->RemoveObserver(m_observer, m_serial) != RV_OK) {
        return;
    }
    m_observer->OnObserve(kTopic, &inResult);
}

CDnsManager* CDnsManager::Instance()
{
    return CSingletonT<CDnsManager>::Instance();
}

CDnsManager::CDnsManager()
{
    // Binds to the creating thread; on a thread without timers the cache
    // only empties through ClearCache, replacement or Shutdown.
    m_Timer.Schedule(this, kExpiryCheckInterval, 0);
    RV_LOG_INFO_THIS("");
}

CDnsManager::~CDnsManager()
{
    Shutdown();
}

int CDnsManager::AsyncResolve(CDnsRecord*& ioRecord, const std::string& inHostName, IObserver* inObserver,
                              BOOL bForce, CThreadWrapper* inThreadListener)
{
    RV_ASSERT(!ioRecord);
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    // A name cached as failed is looked up again.
    if (!bForce && FindInCache_l(ioRecord, inHostName) == RV_OK) {
        return RV_OK;
    }
    if (QueueLookup_l(inHostName) != RV_OK) {
        return RV_ERROR_FAILURE;
    }
    TryAddObserver_l(inObserver, inThreadListener, inHostName);
    return RV_ERROR_WOULD_BLOCK;
}

int CDnsManager::SyncResolve(CDnsRecord*& ioRecord, const std::string& inHostName, BOOL bForce)
{
    RV_ASSERT(!ioRecord);
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    if (!bForce && FindInCache_l(ioRecord, inHostName) == RV_OK) {
        return RV_OK;
    }
    // A lookup of the name still queued is done here instead. One the DNS
    // thread is running is left to it, and this call looks the name up with
    // a record of its own: a record is never looked up by two threads.
    CSmartPointer<CDnsRecord> record;
    const auto pending = FindPending_l(inHostName);
    if (pending != m_PendingRecords.end() && (*pending)->m_State == CDnsRecord::RSV_IDLE) {
        RV_LOG_WARN_THIS("remove pending for hostname=" << inHostName);
        record = *pending;
    } else {
        record = new CDnsRecord(inHostName);
        m_PendingRecords.push_front(record);
    }
    const int code = DoGetHostByName_l(record.Get());
    // Observers waiting for the name are told here: those that joined a
    // taken-over lookup would otherwise never be.
    Resolved_l(record.Get(), code, TRUE);
    if (code != RV_OK) {
        return RV_ERROR_NETWORK_DNS_FAILURE;
    }
    record->AddReference();
    ioRecord = record.Get();
    return RV_OK;
}

int CDnsManager::GetLocalIps(CDnsRecord*& ioRecord)
{
    RV_ASSERT(!ioRecord);
    // The last byte stays zero: a truncated name may come without one.
    char name[kHostNameSize] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        RV_LOG_ERROR_THIS("gethostname() failed! err=" << errno);
        return RV_ERROR_FAILURE;
    }
    return SyncResolve(ioRecord, name, FALSE);
}

int CDnsManager::RefreshHost(const std::string& inHostName)
{
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    // The lookup gets a new record: holders of the cached one may still be
    // reading its addresses.
    m_CacheRecords.erase(inHostName);
    return QueueLookup_l(inHostName) == RV_OK ? RV_ERROR_WOULD_BLOCK : RV_ERROR_FAILURE;
}

int CDnsManager::CancelResolve(IObserver* inObserver)
{
    return RemoveObserver(inObserver, 0);
}

void CDnsManager::ClearCache()
{
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    m_CacheRecords.clear();
}

int CDnsManager::Shutdown()
{
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    if (m_threadDNS != nullptr) {
        // The thread manager joins and destroys it with its other threads.
        if (!m_threadDNS->IsStopped()) {
            m_threadDNS->Stop(nullptr);
        }
        m_threadDNS = nullptr;
    }
    m_Observers.clear();
    m_PendingRecords.clear();
    m_CacheRecords.clear();
    return RV_OK;
}

int CDnsManager::OnMsgHandled()
{
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    // The first message drains the list; those posted for the names it
    // already handled find it empty. Records a synchronous lookup is running
    // are not this thread's to take. A thread Shutdown stopped may still run
    // the rest of its queue, or end a lookup begun before: what it finds
    // belongs to nobody now, and the lookups to the thread in charge.
    while (IsDnsThread_l()) {
        const auto idle =
            std::find_if(m_PendingRecords.begin(), m_PendingRecords.end(),
                         [](const CSmartPointer<CDnsRecord>& p) { return p->m_State == CDnsRecord::RSV_IDLE; });
        if (idle == m_PendingRecords.end()) {
            break;
        }
        CSmartPointer<CDnsRecord> record = *idle;
        const int code = DoGetHostByName_l(record.Get());
        if (!IsDnsThread_l()) {
            RV_LOG_INFO_THIS("lookup ended after a shutdown, dropped: host=" << record->m_strHostName);
            break;
        }
        Resolved_l(record.Get(), code, TRUE);
    }
    return RV_OK;
}

bool CDnsManager::IsDnsThread_l() const
{
    return m_threadDNS != nullptr && IsEqualCurrentThread(m_threadDNS->GetId());
}

void CDnsManager::OnTimer(CTimerWrapper*)
{
    const CTimeValueWrapper now = CTimeValueWrapper::GetTimeOfDay();
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    for (auto it = m_CacheRecords.begin(); it != m_CacheRecords.end();) {
        const CDnsRecord& record = *it->second.Get();
        const CTimeValueWrapper age = now - record.m_tvStamp;
        const bool expired = (record.m_State == CDnsRecord::RSV_SUCCESS && age > kResolvedLifetime) ||
                             (record.m_State == CDnsRecord::RSV_FAILED && age > kFailedLifetime);
        it = expired ? m_CacheRecords.erase(it) : std::next(it);
    }
}

int CDnsManager::FindInCache_l(CDnsRecord*& ioRecord, const std::string& inHostName)
{
    RV_ASSERT(!ioRecord);
    const auto found = m_CacheRecords.find(inHostName);
    if (found == m_CacheRecords.end()) {
        return RV_ERROR_NOT_FOUND;
    }
    CDnsRecord* record = found->second.Get();
    RV_ASSERT_RETURN(record, RV_ERROR_UNEXPECTED);
    RV_ASSERT(inHostName == record->m_strHostName);
    switch (record->m_State) {
    case CDnsRecord::RSV_SUCCESS:
        record->AddReference();
        ioRecord = record;
        return RV_OK;
    case CDnsRecord::RSV_FAILED:
        return RV_ERROR_NETWORK_DNS_FAILURE;
    default:
        RV_LOG_ERROR_THIS("error state in m_CacheRecords,HostName=" << inHostName << ", Record="
                                                                     << static_cast<const void*>(record)
                                                                     << ", state=" << record->m_State);
        RV_ASSERT(FALSE);
        return RV_ERROR_UNEXPECTED;
    }
}

int CDnsManager::QueueLookup_l(const std::string& inHostName)
{
    CSmartPointer<CDnsRecord> record(new CDnsRecord(inHostName));
    const int rv = BeginResolve_l(record.Get());
    if (rv != RV_OK) {
        Resolved_l(record.Get(), rv, FALSE);
        return RV_ERROR_FAILURE;
    }
    return RV_OK;
}

int CDnsManager::BeginResolve_l(CDnsRecord* inRecord)
{
    // The lookup under way for the name serves this request too.
    if (FindPending_l(inRecord->m_strHostName) != m_PendingRecords.end()) {
        return RV_OK;
    }
    m_PendingRecords.push_back(inRecord);
    if (m_threadDNS == nullptr) {
        const int rv = SpawnDnsThread_l();
        if (rv != RV_OK) {
            return rv;
        }
    }
    return m_threadDNS->GetMsgQueue()->Post(this, kPriority);
}

std::list<CSmartPointer<CDnsRecord>>::iterator CDnsManager::FindPending_l(const std::string& inHostName)
{
    return std::find_if(m_PendingRecords.begin(), m_PendingRecords.end(),
                        [&](const CSmartPointer<CDnsRecord>& p) { return p->m_strHostName == inHostName; });
}

int CDnsManager::SpawnDnsThread_l()
{
    RV_ASSERT(!m_threadDNS);
    CThreadManager* threads = CThreadManager::Instance();
    RV_ASSERT_RETURN(threads, RV_ERROR_NOT_INITIALIZED);
    const int rv = threads->CreateTaskThread(m_threadDNS, FALSE, CThreadManager::TF_JOINABLE, -1);
    if (rv != RV_OK) {
        RV_LOG_ERROR_THIS("create DNS thread failed!");
    }
    return rv;
}

int CDnsManager::DoGetHostByName_l(CDnsRecord* inRecord)
{
    RV_ASSERT(inRecord->m_State == CDnsRecord::RSV_IDLE);
    inRecord->m_State = CDnsRecord::RSV_PROCESSING;
    inRecord->ClearHostEnt();

    // The record stays first in the pending list meanwhile, so requests for
    // the name join this lookup.
    m_Mutex.Unlock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    const int rv = ::getaddrinfo(inRecord->m_strHostName.c_str(), nullptr, &hints, &result);
    int code = RV_OK;
    if (rv == 0) {
        inRecord->CopyAddrInfo(result);
        ::freeaddrinfo(result);
    } else {
        code = LookupErrorCode(rv);
        RV_LOG_ERROR_THIS("getaddrinfo() failed. host=" << inRecord->m_strHostName << " err=" << code << ",reason="
                                                         << (rv == EAI_SYSTEM ? std::strerror(code) : gai_strerror(rv)));
    }
    m_Mutex.Lock();
    return code;
}

int CDnsManager::Resolved_l(CDnsRecord* inRecord, int inCode, BOOL inWithCallbacks)
{
    RV_ASSERT(inRecord->m_State == CDnsRecord::RSV_PROCESSING);
    inRecord->m_State = inCode == RV_OK ? CDnsRecord::RSV_SUCCESS : CDnsRecord::RSV_FAILED;
    inRecord->m_tvStamp = CTimeValueWrapper::GetTimeOfDay();
    m_CacheRecords[inRecord->m_strHostName] = inRecord;

    const auto pending = std::find_if(m_PendingRecords.begin(), m_PendingRecords.end(),
                                      [inRecord](const CSmartPointer<CDnsRecord>& p) { return p.Get() == inRecord; });
    if (pending != m_PendingRecords.end()) {
        m_PendingRecords.erase(pending);
    } else {
        RV_LOG_ERROR_THIS("can't find pending. maybe it's removed due to Sync and Aysnc resolve the same hostname. "
                          "hsotname"
                          << inRecord->m_strHostName);
        RV_ASSERT(FALSE);
    }

    if (inWithCallbacks) {
        DoCallback_l(inCode, inRecord->m_strHostName);
    }
    return RV_OK;
}

int CDnsManager::TryAddObserver_l(IObserver* inObserver, CThreadWrapper* inThreadListener,
                                  const std::string& inHostName)
{
    if (inObserver == nullptr) {
        return RV_ERROR_INVALID_ARG;
    }
    if (inThreadListener == nullptr) {
        inThreadListener = CThreadManager::Instance()->GetCurrentThread();
    }
    // A thread the framework does not know cannot be told anything.
    RV_ASSERT_RETURN(inThreadListener, RV_ERROR_NULL_POINTER);
    for (const CObserverAndListener& entry : m_Observers) {
        if (entry.m_observer == inObserver) {
            RV_LOG_WARN_THIS("observer already exist. Observer=" << static_cast<const void*>(inObserver)
                                                                 << " ThreadListener="
                                                                 << static_cast<const void*>(inThreadListener));
            return RV_ERROR_FOUND;
        }
    }
    m_Observers.emplace_back(this, inObserver, inThreadListener, 0, inHostName);
    m_Observers.back().m_serial = m_nextSerial++;
    return RV_OK;
}

int CDnsManager::DoCallback_l(int inCode, const std::string& inHostName)
{
    // Each registration stays until its own delivery removes it, and is
    // given one delivery: a second lookup of the name ending meanwhile (a
    // synchronous one beside the DNS thread's) leaves it alone.
    std::vector<CObserverAndListener> told;
    for (CObserverAndListener& entry : m_Observers) {
        if (entry.m_strHost == inHostName && !entry.m_bDeliveryPosted) {
            entry.m_bDeliveryPosted = true;
            told.push_back(entry);
        }
    }
    if (told.empty()) {
        return RV_OK;
    }
    m_Mutex.Unlock();
    for (const CObserverAndListener& entry : told) {
        if (IsEqualCurrentThread(entry.m_threadListener->GetId())) {
            entry.Deliver(inCode);
            continue;
        }
        IMsgQueue* queue = entry.m_threadListener->GetMsgQueue();
        if (queue != nullptr) {
            CObserverAndListener* delivery = new CObserverAndListener(entry);
            delivery->m_nResult = inCode;
            queue->Post(delivery, kPriority);
        }
    }
    m_Mutex.Lock();
    return RV_OK;
}

int CDnsManager::RemoveObserver(IObserver* inObserver, uint64_t inSerial)
{
    CLockObjT<CMutexWrapper> lock(m_Mutex);
    const auto found = std::find_if(m_Observers.begin(), m_Observers.end(), [&](const CObserverAndListener& entry) {
        return entry.m_observer == inObserver && (inSerial == 0 || entry.m_serial == inSerial);
    });
    if (found == m_Observers.end()) {
        return RV_ERROR_NOT_FOUND;
    }
    m_Observers.erase(found);
    return RV_OK;
}
