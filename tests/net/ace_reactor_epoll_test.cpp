/*
 * Checks the epoll reactor on a live network thread: its reads, waits, messages, notifications and
 * stop. The tests pass registration, removal and other reactor work to that thread with
 * RunOnThread, then poll for the outcome with WaitFor. Handlers, sinks and counters live on the
 * test's stack, so handlers have to be removed and timers cancelled before the test returns. Plain
 * vectors are filled and read on the network thread and need no lock, while atomics carry progress
 * to the waiting test.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/event_wrapper.h"
#include "base/msg_queue.h"
#include "base/timer_wrapper.h"
#include "net/ace_reactor_epoll.h"
#include "tests/net/net_test_util.h"
#include "tests/net/python3_client.h"
#include "tests/support/context_switches.h"
#include "tests/support/log_capture.h"

namespace {

// Reads one accepted connection until the peer closes it.
class Reader : public AcceptedReader
{
public:
    using AcceptedReader::AcceptedReader;
    // Returns -2 once the socket is drained and -1 at its end. Edge-triggered epoll reports again
    // only when something new arrives, so bytes left behind by an early return could wait for
    // ever.
    int OnInput(OS_HANDLE) override
    {
        char buffer[16384];
        for (;;) {  // edge-triggered: drain until it would block
            ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
            if (n > 0) {
                received.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EAGAIN) {
                return -2;
            } else {
                return -1;  // closed by the peer
            }
        }
    }
};

// The time-outs of the epoll waits the thread was found blocked in, read
// from its current system call in /proc every few milliseconds.
std::set<int> EpollWaitTimeouts(pid_t tid, std::chrono::milliseconds span)
{
    // The proc file holds the call number, then its arguments in hex; the fourth argument of
    // epoll_wait is the time-out, so 0x1f4 is kept as 500. For a thread that is not blocked the
    // file reads "running", the number fails to parse and the sample is skipped. A set drops
    // repeats, so the result tells which time-outs occurred, not how often.
    std::set<int> timeouts;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
        long number = -1;
        std::string fd, events, maxEvents, timeout;
        if (call >> number >> fd >> events >> maxEvents >> timeout &&
            (number == SYS_epoll_wait || number == SYS_epoll_pwait)) {
            timeouts.insert(static_cast<int>(std::stoul(timeout, nullptr, 16)));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return timeouts;
}

}  // namespace

TEST(ACEReactorEpollTest, ReadHandlerReceivesEveryByteFromAPython3Client)
{
    const std::string payload = RandomPayload(4 << 20, 2026);
    OneConnectionListener<Reader> listener(NetworkReactor());
    RunOnThread(NetworkThread(),
                [&] { return NetworkReactor()->RegisterHandler(&listener, IEventHandler::ACCEPT_MASK); });
    EXPECT_TRUE(SendFromPython3Client(listener.port, payload));

    // The network thread creates and updates the reader, so the check runs there too; the pointer
    // stays null until a connection is accepted.
    EXPECT_TRUE(WaitFor([&] {
        return RunOnThread(NetworkThread(), [&] { return listener.reader && listener.reader->closes > 0; }) != 0;
    }));
    // The listener is on this stack, so it has to leave the reactor before an assertion below can
    // return.
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RemoveHandler(&listener, kAll);
        return 0;
    });
    ASSERT_TRUE(listener.reader);
    EXPECT_EQ(1, listener.reader->closes);
    EXPECT_TRUE(listener.reader->received == payload) << listener.reader->received.size() << " bytes";
}

TEST(ACEReactorEpollTest, WaitFollowsTheNextTimer)
{
    struct Case
    {
        CTimeValueWrapper next;
        int wait;
    };
    // A timer up to one second away sets the wait in milliseconds, so 300000 us gives 300 and
    // exactly 1 s gives 1000. The cases further off fall back to 500: 1 s 1000 us is just past the
    // limit, and an hour and s_max are far beyond it.
    for (const Case& c : {Case{CTimeValueWrapper::s_max, 500}, Case{CTimeValueWrapper(0, 300000), 300},
                          Case{CTimeValueWrapper(1L), 1000}, Case{CTimeValueWrapper(1, 1000), 500},
                          Case{CTimeValueWrapper(3600L), 500}}) {
        EXPECT_EQ(c.wait, CACEReactorEpoll::WaitTimeout(c.next)) << c.next.GetSec() << "s " << c.next.GetUsec();
    }
}

TEST(ACEReactorEpollTest, IdleNetworkThreadWakesOnlyForItsWaits)
{
    const pid_t tid = RunOnThread(NetworkThread(), [] { return static_cast<int>(syscall(SYS_gettid)); });
    const long before = ContextSwitches(tid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // About four 500 ms waits; a busy loop would switch thousands of times.
    EXPECT_LE(ContextSwitches(tid) - before, 6);
}

TEST(ACEReactorEpollTest, NetworkThreadWaitsNoLongerThanItsNextTimer)
{
    const pid_t tid = RunOnThread(NetworkThread(), [] { return static_cast<int>(syscall(SYS_gettid)); });
    // 1200 ms covers more than two idle waits. The set must hold 500 alone, so a timer left on
    // this thread by another test would fail it.
    EXPECT_EQ(std::set<int>{500}, EpollWaitTimeouts(tid, std::chrono::milliseconds(1200)));

    CTimerWrapper timer;
    CountingSink sink;
    const CTimeValueWrapper period(0, 300000);
    ASSERT_EQ(RV_OK, RunOnThread(NetworkThread(), [&] { return timer.Schedule(&sink, period, 0); }));
    const std::set<int> timed = EpollWaitTimeouts(tid, std::chrono::milliseconds(1200));
    // Cancelled before the assertions, since ASSERT_FALSE may return while timer and sink are on
    // the stack.
    RunOnThread(NetworkThread(), [&] { return timer.Cancel(); });
    ASSERT_FALSE(timed.empty());
    // The set is ordered, so rbegin is the longest wait seen; it would be 500 if the timer were
    // ignored. Shorter waits are fine, as part of the period may have passed already.
    EXPECT_LE(*timed.rbegin(), 300);
    EXPECT_GT(sink.fired, 0);
}

TEST(ACEReactorEpollTest, MessagesFromATaskThreadRunPromptlyInOrder)
{
    CThreadWrapper* task = nullptr;
    ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateTaskThread(task, FALSE, CThreadManager::TF_JOINABLE, -1));
    const OS_THREAD_ID networkId = NetworkThread()->GetId();
    std::vector<int> order;  // network thread only
    std::atomic<int> ran{0};
    std::atomic<int> offThread{0};
    RunOnThread(task, [&] {
        for (int i = 0; i < 25; ++i) {
            NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([&, i] {
                                                     offThread += pthread_equal(pthread_self(), networkId) ? 0 : 1;
                                                     order.push_back(i);
                                                     // Counted last, so that a count of 25 means every
                                                     // push_back is done.
                                                     return ++ran;
                                                 }),
                                                 IMsgQueue::MP_NORMAL);
        }
        return 0;
    });
    EXPECT_TRUE(WaitFor([&] { return ran == 25; }));
    RunOnThread(NetworkThread(), [&] {
        std::vector<int> expected;
        for (int i = 0; i < 25; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(expected, order);
        return 0;
    });
    EXPECT_EQ(0, offThread);
    task->Stop(nullptr);
    task->Join(0);
    task->Destory(0);
}

TEST(ACEReactorEpollTest, SlowMessagesYieldToSocketsAndTheRestRunsLater)
{
    constexpr int kMessages = 25;
    std::vector<int> order;  // network thread only
    std::atomic<int> ran{0};
    LogCapture log;
    // Messages are popped ten at a time: 0 to 9, then 10 to 19, so number 19 makes the second pop
    // slow and 20 to 24 stay queued.
    constexpr int kLastOfSecondPop = 19;
    // Queued together on the network thread, so that one wake-up finds all
    // 25: the second pop of 10 outlasts the 500 ms slice and the last 5 wait
    // for a later pass.
    RunOnThread(NetworkThread(), [&] {
        for (int i = 0; i < kMessages; ++i) {
            NetworkThread()->GetMsgQueue()->Post(new CFuncMsg([&, i] {
                                                     if (i == kLastOfSecondPop) {
                                                         std::this_thread::sleep_for(std::chrono::milliseconds(600));
                                                     }
                                                     order.push_back(i);
                                                     return ++ran;
                                                 }),
                                                 IMsgQueue::MP_NORMAL);
        }
        return 0;
    });
    ASSERT_TRUE(WaitFor([&] { return ran == kMessages; }));
    // The pass that broke off has run 10 + 10 = 20 messages and leaves 25 - 20 = 5. A single such
    // line means the rest finished without yielding again.
    EXPECT_EQ(1u, log.Count(", remain=5,nMsgSize=20"));
    RunOnThread(NetworkThread(), [&] {
        for (int i = 0; i < kMessages; ++i) {
            EXPECT_EQ(i, order[i]);
        }
        return 0;
    });
}

TEST(ACEReactorEpollTest, NotifyDispatchesOnlyRegisteredBits)
{
    PairHandler connecting(true);
    // A pipe end that is readable only, so the output counted below can come from the notification
    // alone and not from epoll finding the descriptor writable.
    PairHandler readWrite(true);
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RegisterHandler(&connecting, IEventHandler::CONNECT_MASK);
        NetworkReactor()->RegisterHandler(&readWrite, kRead | IEventHandler::WRITE_MASK);
        return 0;
    });
    LogCapture log;
    NetworkReactor()->NotifyHandler(&connecting, IEventHandler::WRITE_MASK);
    // Sent after the one for connecting and to the same reactor, so once this output arrives the
    // earlier notification has been handled too and its zero counts are final.
    EXPECT_EQ(RV_OK, NetworkReactor()->NotifyHandler(&readWrite, IEventHandler::WRITE_MASK));
    EXPECT_TRUE(WaitFor([&] { return readWrite.outputs > 0; }));
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RemoveHandler(&connecting, kAll);
        NetworkReactor()->RemoveHandler(&readWrite, kAll);
        return 0;
    });
    EXPECT_EQ(0, connecting.inputs + connecting.outputs);
    EXPECT_EQ(1, readWrite.outputs);
    EXPECT_EQ(0, readWrite.inputs);
    EXPECT_EQ(0u, log.Count("mask not registered"));
}

TEST(ACEReactorEpollTest, ReactorThreadNotifyingItselfPastAFullPipeNeverBlocks)
{
    constexpr int kRecords = 20000;  // far more than the pipe holds
    PairHandler h;
    // The network thread is also the one that empties the pipe, so a write that blocked here would
    // wait for itself for ever.
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RegisterHandler(&h, kRead);
        for (int i = 0; i < kRecords; ++i) {
            NetworkReactor()->NotifyHandler(&h, kRead);
        }
        return 0;
    });
    EXPECT_TRUE(WaitFor([&] { return h.inputs >= kRecords; }));
    RunOnThread(NetworkThread(), [&] { return NetworkReactor()->RemoveHandler(&h, kAll); });
    // Waiting for at least kRecords and comparing exactly after the removal also catches records
    // delivered twice.
    EXPECT_EQ(kRecords, h.inputs);
}

TEST(ACEReactorEpollTest, ReactorThreadRecordsKeepTheirOrderPastAFullPipe)
{
    constexpr int kRecords = 20000;  // far more than the pipe holds
    PairHandler h(true);
    // -1 marks that no output has run, as no count can be negative.
    int inputsBeforeOutput = -1;
    // Written once the reactor has made room in the pipe again, yet after
    // every record that is still waiting for room.
    h.onInput = [&] { return h.inputs == 1 ? NetworkReactor()->NotifyHandler(&h, IEventHandler::WRITE_MASK) : 0; };
    // Notes how many inputs came first; 20000 means the write record overtook none of the reads.
    h.onOutput = [&] { return inputsBeforeOutput = h.inputs, 0; };
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RegisterHandler(&h, kRead | IEventHandler::WRITE_MASK);
        for (int i = 0; i < kRecords; ++i) {
            NetworkReactor()->NotifyHandler(&h, kRead);
        }
        return 0;
    });
    EXPECT_TRUE(WaitFor([&] { return h.outputs > 0; }));
    RunOnThread(NetworkThread(), [&] { return NetworkReactor()->RemoveHandler(&h, kAll); });
    EXPECT_EQ(kRecords, inputsBeforeOutput);
    EXPECT_EQ(1, h.outputs);
}

TEST(ACEReactorEpollTest, HandlerRemovedEarlierInTheBatchGetsNothing)
{
    PairHandler a;
    PairHandler b;
    // Each handler removes the other, so the test holds whichever event epoll returns first.
    a.onInput = [&] { return NetworkReactor()->RemoveHandler(&b, kAll), 0; };
    b.onInput = [&] { return NetworkReactor()->RemoveHandler(&a, kAll), 0; };
    LogCapture log;
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RegisterHandler(&a, kRead);
        NetworkReactor()->RegisterHandler(&b, kRead);
        a.Poke();  // both become readable before the loop's next wait
        b.Poke();
        return 0;
    });
    EXPECT_TRUE(WaitFor([&] { return a.inputs + b.inputs > 0; }));
    RunOnThread(NetworkThread(), [&] {
        NetworkReactor()->RemoveHandler(&a, kAll);
        NetworkReactor()->RemoveHandler(&b, kAll);
        return 0;
    });
    EXPECT_EQ(1, a.inputs + b.inputs);
    // The removed handler's event is still in the batch, and dropping it leaves one such line.
    EXPECT_EQ(1u, log.Count(" find same fd="));
}

TEST(ACEReactorEpollTest, StoppedThreadEndsAtOnceAndRefusesPosts)
{
    CThreadWrapper* thread = nullptr;
    ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateReactorThread(
                         CThreadManager::TT_NETWORK, CThreadManager::Instance()->CreateNetworkReactor(), -1, thread));
    // Keep the loop busy so that its queue outlives the post below.
    CEventWrapper release;
    IMsgQueue* queue = thread->GetMsgQueue();
    ASSERT_TRUE(HoldThread(queue, release));
    LogCapture log;
    EXPECT_EQ(RV_OK, thread->Stop(nullptr));
    EXPECT_TRUE(thread->IsStopped());
    bool ran = false;
    // The held loop has not ended yet, so it is the stop that makes the queue refuse this post.
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, queue->Post(new CFuncMsg([&] { return ran = true; }), IMsgQueue::MP_NORMAL));
    // The held thread must be let go before Join, which would otherwise never return.
    release.Signal();
    EXPECT_EQ(RV_OK, thread->Join(0));
    EXPECT_EQ(1u, log.Count("End."));
    EXPECT_FALSE(ran);
    thread->Destory(0);
}
