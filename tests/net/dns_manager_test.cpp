#include "net/dns_manager.h"

#include <gtest/gtest.h>
#include <hilog/log.h>

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "net/net_address.h"
#include "tests/net/dns_test_names.h"
#include "tests/net/net_test_util.h"
#include "tests/net/recording_observer.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"
#include "tests/support/pump_main.h"

namespace {

const std::string kFailureLine = "getaddrinfo() failed. host=" + kUnresolvableName;

// Holds the DNS thread inside the failed lookup of kUnresolvableName: the
// failure line is written after the resolver returned and before the result
// is stored, so while the gate is shut every request for the name joins the
// lookup under way. The gate is shut for the life of this object; its state
// lives on, so a thread just let through never finds it gone. It sees every
// log line meanwhile, so it counts them in place of a LogCapture.
class LookupGate
{
public:
    // Holds the failed lookups of that name.
    explicit LookupGate(const std::string& name = kUnresolvableName)
    {
        State& state = Shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.open = false;
        state.lookups = 0;
        state.lines.clear();
        state.failure_line = "getaddrinfo() failed. host=" + name;
        OH_LOG_SetCallback(&OnLine);
    }
    ~LookupGate()
    {
        OH_LOG_SetCallback(nullptr);
        Open();
    }

    void Open()
    {
        State& state = Shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.open = true;
        state.changed.notify_all();
    }
    void Shut()
    {
        State& state = Shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        state.open = false;
    }
    int Lookups()
    {
        State& state = Shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        return state.lookups;
    }
    size_t Count(const std::string& text)
    {
        State& state = Shared();
        std::lock_guard<std::mutex> lock(state.mutex);
        return std::count_if(state.lines.begin(), state.lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = true;
        int lookups = 0;
        std::vector<std::string> lines;
        std::string failure_line;
    };

    static State& Shared()
    {
        static State state;
        return state;
    }

    static void OnLine(const LogType, const LogLevel, const unsigned int, const char*, const char* msg)
    {
        State& state = Shared();
        std::unique_lock<std::mutex> lock(state.mutex);
        state.lines.emplace_back(msg);
        if (state.lines.back().find(state.failure_line) == std::string::npos) {
            return;
        }
        ++state.lookups;
        state.changed.wait(lock, [&] { return state.open; });
    }
};

// True when /etc/hosts lists the name, so looking it up stays on this machine.
bool ListedInHostsFile(const std::string& name)
{
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string field;
        fields >> field;  // the address
        while (fields >> field) {
            if (field == name) {
                return true;
            }
        }
    }
    return false;
}

std::string Ip(const CSmartPointer<CDnsRecord>& record)
{
    return CNetAddress::IpAddr4BytesToString(*record->begin());
}

class DnsManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { Dns()->ClearCache(); }
    // Forgets every registration, so no delivery can reach an observer of a
    // finished test.
    void TearDown() override { Dns()->Shutdown(); }

    static CDnsManager* Dns() { return CDnsManager::Instance(); }

    static int Resolve(const std::string& name, IObserver* observer, BOOL force = FALSE)
    {
        CSmartPointer<CDnsRecord> record;
        return Dns()->AsyncResolve(record.ParaOut(), name, observer, force, nullptr);
    }
};

}  // namespace

TEST_F(DnsManagerTest, LocalNameIsPendingThenToldOnceThenCached)
{
    RecordingObserver observer;
    CSmartPointer<CDnsRecord> record;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Dns()->AsyncResolve(record.ParaOut(), kLocalName, &observer, FALSE, nullptr));
    EXPECT_EQ(nullptr, record.Get());

    ASSERT_TRUE(PumpMainUntil([&] { return observer.Calls() > 0; }));
    EXPECT_EQ(0, observer.Result());
    EXPECT_TRUE(observer.TopicMatches());
    EXPECT_TRUE(observer.ToldOn(pthread_self()));

    EXPECT_EQ(RV_OK, Dns()->AsyncResolve(record.ParaOut(), kLocalName, &observer, FALSE, nullptr));
    ASSERT_NE(nullptr, record.Get());
    EXPECT_EQ("127.0.0.1", CNetAddress::IpAddr4BytesToString(*record->begin()));
    // Neither the delivery nor the cache hit left a registration behind.
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Dns()->CancelResolve(&observer));
    PumpMainUntil([] { return true; });
    EXPECT_EQ(1, observer.Calls());

    // A forced lookup runs again while the cached answer still serves others.
    RecordingObserver forced;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kLocalName, &forced, TRUE));
    EXPECT_EQ(RV_OK, Resolve(kLocalName, nullptr));
    ASSERT_TRUE(PumpMainUntil([&] { return forced.Calls() > 0; }));
    EXPECT_EQ(0, forced.Result());
}

TEST_F(DnsManagerTest, TwentyObserversOnFourThreadsShareOneFailedLookup)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5;
    std::array<CThreadWrapper*, kThreads> threads{};
    std::array<RecordingObserver, kThreads * kPerThread> observers;
    std::array<std::atomic<int>, kThreads * kPerThread> results{};
    std::atomic<int> registered{0};

    LookupGate gate;
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateTaskThread(threads[t], FALSE, CThreadManager::TF_JOINABLE, -1));
        threads[t]->GetMsgQueue()->Post(new CFuncMsg([&, t] {
                                            for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i) {
                                                results[i] = Resolve(kUnresolvableName, &observers[i]);
                                                ++registered;
                                            }
                                            return 0;
                                        }),
                                        IMsgQueue::MP_NORMAL);
    }
    ASSERT_TRUE(WaitFor([&] { return registered == kThreads * kPerThread; }));
    gate.Open();

    ASSERT_TRUE(WaitFor([&] {
        for (const RecordingObserver& observer : observers) {
            if (observer.Calls() == 0) {
                return false;
            }
        }
        return true;
    }));
    // Let any second delivery arrive before counting.
    for (CThreadWrapper* thread : threads) {
        thread->GetMsgQueue()->Send(new CFuncMsg([] { return 0; }));
    }
    EXPECT_EQ(1, gate.Lookups());
    for (size_t i = 0; i < observers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RV_ERROR_WOULD_BLOCK, results[i].load());
        EXPECT_EQ(1, observers[i].Calls());
        EXPECT_NE(0, observers[i].Result());
        EXPECT_TRUE(observers[i].ToldOn(threads[i / kPerThread]->GetId()));
    }

    for (CThreadWrapper* thread : threads) {
        thread->Stop(nullptr);
        thread->Join(0);
        thread->Destory(0);
    }
}

TEST_F(DnsManagerTest, CancelBeforeDeliveryWins)
{
    RecordingObserver cancelled;
    RecordingObserver kept;
    {
        LookupGate gate;
        ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &cancelled));
        ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &kept));
    }
    // Both deliveries wait in the main thread's queue for its heartbeat.
    IMsgQueue* mainQueue = CThreadManager::Instance()->GetMainThread()->GetMsgQueue();
    ASSERT_TRUE(WaitFor([&] { return mainQueue->GetPendingCount() == 2; }));
    EXPECT_EQ(RV_OK, Dns()->CancelResolve(&cancelled));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Dns()->CancelResolve(&cancelled));

    ASSERT_TRUE(PumpMainUntil([&] { return kept.Calls() > 0; }));
    PumpMainUntil([] { return true; });
    EXPECT_EQ(0, cancelled.Calls());
    EXPECT_EQ(1, kept.Calls());
}

TEST_F(DnsManagerTest, AnObserverWaitsForOneNameAtATime)
{
    LogCapture capture;
    RecordingObserver observer;
    RecordingObserver witness;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kLocalName, &observer));
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &observer));
    EXPECT_EQ(1u, capture.Count("observer already exist. Observer="));
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &witness));

    // The witness's delivery is posted after any for the observer's second ask.
    ASSERT_TRUE(PumpMainUntil([&] { return witness.Calls() > 0; }));
    PumpMainUntil([] { return true; });
    EXPECT_EQ(1, observer.Calls());
    EXPECT_EQ(0, observer.Result());
    EXPECT_NE(0, witness.Result());
}

TEST_F(DnsManagerTest, AFailedNameIsLookedUpAgain)
{
    LogCapture capture;
    RecordingObserver first;
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &first));
    ASSERT_TRUE(PumpMainUntil([&] { return first.Calls() > 0; }));
    EXPECT_NE(0, first.Result());

    RecordingObserver second;
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &second));
    ASSERT_TRUE(PumpMainUntil([&] { return second.Calls() > 0; }));
    EXPECT_EQ(2u, capture.Count(kFailureLine));
}

TEST_F(DnsManagerTest, AThreadTheFrameworkDoesNotKnowIsNotRegistered)
{
    LogCapture capture;
    RecordingObserver observer;
    int rv = 0;
    std::thread([&] { rv = Resolve(kLocalName, &observer); }).join();
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, rv);
    EXPECT_EQ(1u, capture.Count("Assert failed: inThreadListener"));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Dns()->CancelResolve(&observer));
}

TEST_F(DnsManagerTest, ClearCacheDuringALookupKeepsItsObservers)
{
    RecordingObserver observer;
    {
        LookupGate gate;
        ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &observer));
        ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 1; }));
        Dns()->ClearCache();
    }
    ASSERT_TRUE(PumpMainUntil([&] { return observer.Calls() > 0; }));
    EXPECT_NE(0, observer.Result());
}

TEST_F(DnsManagerTest, SyncResolveAnswersFromTheCacheUnlessForced)
{
    CSmartPointer<CDnsRecord> first;
    ASSERT_EQ(RV_OK, Dns()->SyncResolve(first.ParaOut(), kLocalName, FALSE));
    ASSERT_NE(nullptr, first.Get());
    EXPECT_EQ("127.0.0.1", Ip(first));

    CSmartPointer<CDnsRecord> cached;
    ASSERT_EQ(RV_OK, Dns()->SyncResolve(cached.ParaOut(), kLocalName, FALSE));
    EXPECT_EQ(first.Get(), cached.Get());

    CSmartPointer<CDnsRecord> forced;
    ASSERT_EQ(RV_OK, Dns()->SyncResolve(forced.ParaOut(), kLocalName, TRUE));
    ASSERT_NE(nullptr, forced.Get());
    EXPECT_NE(first.Get(), forced.Get());
    EXPECT_EQ("127.0.0.1", Ip(forced));
    CSmartPointer<CDnsRecord> replaced;
    ASSERT_EQ(RV_OK, Dns()->AsyncResolve(replaced.ParaOut(), kLocalName, nullptr, FALSE, nullptr));
    EXPECT_EQ(forced.Get(), replaced.Get());
    // The first answer's holder still reads it.
    EXPECT_EQ("127.0.0.1", Ip(first));
}

TEST_F(DnsManagerTest, SyncResolveOfAFailingNameFailsEachTime)
{
    LogCapture capture;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        CSmartPointer<CDnsRecord> record;
        EXPECT_EQ(RV_ERROR_NETWORK_DNS_FAILURE, Dns()->SyncResolve(record.ParaOut(), kUnresolvableName, FALSE));
        EXPECT_EQ(nullptr, record.Get());
        // The failed entry in the cache does not stop a new lookup.
        EXPECT_EQ(static_cast<size_t>(attempt), capture.Count(kFailureLine));
    }
}

TEST_F(DnsManagerTest, SyncResolveTakesOverAQueuedLookupAndTellsItsObserver)
{
    RecordingObserver observer;
    CSmartPointer<CDnsRecord> record;
    LookupGate gate;
    // The DNS thread is held in this lookup, so the local name waits behind it.
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, nullptr));
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 1; }));
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kLocalName, &observer));

    ASSERT_EQ(RV_OK, Dns()->SyncResolve(record.ParaOut(), kLocalName, FALSE));
    ASSERT_NE(nullptr, record.Get());
    EXPECT_EQ("127.0.0.1", Ip(record));
    EXPECT_EQ(1u, gate.Count("remove pending for hostname=" + kLocalName));
    // The observer's own thread made the lookup, so it was told right there.
    EXPECT_EQ(1, observer.Calls());
    EXPECT_EQ(0, observer.Result());

    // Let go, the DNS thread finds the local name done. Once it has started
    // a second lookup of the failing name it is past anything queued before.
    gate.Open();
    ASSERT_TRUE(WaitFor([&] {
        Resolve(kUnresolvableName, nullptr);
        return gate.Lookups() >= 2;
    }));
    CSmartPointer<CDnsRecord> again;
    ASSERT_EQ(RV_OK, Dns()->AsyncResolve(again.ParaOut(), kLocalName, nullptr, FALSE, nullptr));
    EXPECT_EQ(record.Get(), again.Get());
    PumpMainUntil([] { return true; });
    EXPECT_EQ(1, observer.Calls());
    EXPECT_EQ(0u, gate.Count("Assert failed"));
}

TEST_F(DnsManagerTest, SyncResolveBesideARunningLookupUsesARecordOfItsOwn)
{
    RecordingObserver observer;
    LookupGate gate;
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &observer));
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 1; }));

    int rv = RV_OK;
    std::thread caller([&] {
        CSmartPointer<CDnsRecord> record;
        rv = Dns()->SyncResolve(record.ParaOut(), kUnresolvableName, FALSE);
    });
    EXPECT_TRUE(WaitFor([&] { return gate.Lookups() == 2; }));
    gate.Open();
    caller.join();
    EXPECT_EQ(RV_ERROR_NETWORK_DNS_FAILURE, rv);

    ASSERT_TRUE(PumpMainUntil([&] { return observer.Calls() > 0; }));
    PumpMainUntil([] { return true; });
    EXPECT_EQ(1, observer.Calls());
    EXPECT_NE(0, observer.Result());
    // Neither thread took the other's record for a second lookup.
    EXPECT_EQ(2, gate.Lookups());
    EXPECT_EQ(0u, gate.Count("Assert failed"));
}

// A lookup still running when the manager shuts down is forgotten with it:
// its thread neither tells nor caches anything, and the lookup a new thread
// makes of the name meanwhile is told once.
TEST_F(DnsManagerTest, ALookupThatOutlivesAShutdownIsForgotten)
{
    // A name of its own: a lookup an earlier test left running may end, and
    // be dropped, meanwhile.
    const std::string name = "a-lookup-outliving-a-shutdown.invalid";
    LookupGate gate(name);
    RecordingObserver before;
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(name, &before));
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 1; }));
    Dns()->Shutdown();

    RecordingObserver after;
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(name, &after));
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 2; }));
    gate.Open();
    ASSERT_TRUE(PumpMainUntil([&] { return after.Calls() > 0; }));
    const std::string dropped = "lookup ended after a shutdown, dropped: host=" + name;
    EXPECT_TRUE(WaitFor([&] { return gate.Count(dropped) == 1; }));
    PumpMainUntil([] { return true; });
    EXPECT_EQ(0, before.Calls());
    EXPECT_EQ(1, after.Calls());
    EXPECT_EQ(0u, gate.Count("Assert failed"));
}

// Asks for the name again when first told, as a connector retrying would.
class AskingAgainObserver : public RecordingObserver
{
public:
    explicit AskingAgainObserver(const std::string& name) : m_name(name) {}
    void OnObserve(const char* inTopic, void* inData) override
    {
        RecordingObserver::OnObserve(inTopic, inData);
        if (Calls() == 1) {
            CSmartPointer<CDnsRecord> record;
            askedAgain = CDnsManager::Instance()->AsyncResolve(record.ParaOut(), m_name, this, FALSE, nullptr);
        }
    }
    int askedAgain = 0;

private:
    std::string m_name;
};

TEST_F(DnsManagerTest, TwoLookupsEndingTogetherTellARegistrationOnceAndSpareTheNextOne)
{
    AskingAgainObserver observer(kUnresolvableName);
    LookupGate gate;
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, &observer));
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 1; }));
    std::thread caller([&] {
        CSmartPointer<CDnsRecord> record;
        Dns()->SyncResolve(record.ParaOut(), kUnresolvableName, FALSE);
    });
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 2; }));
    // Queued behind the held lookup: once it is cached, the DNS thread has
    // told what it had to and is idle.
    ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kLocalName, nullptr));
    gate.Open();
    caller.join();
    ASSERT_TRUE(WaitFor([&] { return Resolve(kLocalName, nullptr) == RV_OK; }));
    gate.Shut();

    // Told once; asked again there, the new registration waits for its own lookup.
    PumpMainUntil([] { return true; });
    PumpMainUntil([] { return true; });
    ASSERT_EQ(1, observer.Calls());
    EXPECT_EQ(RV_ERROR_WOULD_BLOCK, observer.askedAgain);
    ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 3; }));
    gate.Open();
    ASSERT_TRUE(PumpMainUntil([&] { return observer.Calls() == 2; }));
    EXPECT_NE(0, observer.Result());
}

TEST_F(DnsManagerTest, RefreshHostLooksTheNameUpAfreshAndLeavesTheOldRecordAlone)
{
    CSmartPointer<CDnsRecord> old;
    ASSERT_EQ(RV_OK, Dns()->SyncResolve(old.ParaOut(), kLocalName, FALSE));
    RecordingObserver observer;
    {
        LookupGate gate;
        ASSERT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kUnresolvableName, nullptr));
        ASSERT_TRUE(WaitFor([&] { return gate.Lookups() == 1; }));
        EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Dns()->RefreshHost(kLocalName));
        // Until the fresh lookup ends the name is not answered from the cache.
        EXPECT_EQ(RV_ERROR_WOULD_BLOCK, Resolve(kLocalName, &observer));
    }
    ASSERT_TRUE(PumpMainUntil([&] { return observer.Calls() > 0; }));
    EXPECT_EQ(0, observer.Result());

    CSmartPointer<CDnsRecord> fresh;
    ASSERT_EQ(RV_OK, Dns()->AsyncResolve(fresh.ParaOut(), kLocalName, nullptr, FALSE, nullptr));
    EXPECT_NE(old.Get(), fresh.Get());
    EXPECT_EQ("127.0.0.1", Ip(fresh));
    EXPECT_EQ("127.0.0.1", Ip(old));
}

TEST_F(DnsManagerTest, GetLocalIpsResolvesThisMachinesName)
{
    char name[256] = {};
    ASSERT_EQ(0, gethostname(name, sizeof(name) - 1));
    if (!ListedInHostsFile(name)) {
        GTEST_SKIP() << "the host name is not in /etc/hosts: looking it up could leave this machine";
    }
    CSmartPointer<CDnsRecord> local;
    ASSERT_EQ(RV_OK, Dns()->GetLocalIps(local.ParaOut()));
    ASSERT_NE(nullptr, local.Get());
    EXPECT_NE(INADDR_NONE, *local->begin());
    // Cached under the host name.
    CSmartPointer<CDnsRecord> named;
    ASSERT_EQ(RV_OK, Dns()->SyncResolve(named.ParaOut(), name, FALSE));
    EXPECT_EQ(local.Get(), named.Get());
}
