/*
 * Tests the thread manager's registry, its main, task and network threads, and what it releases at
 * process exit. Lookups of the current thread are made on the thread in question, by a message in
 * its queue, or on a plain std::thread that the manager doesn't know. The exit tests run in child
 * processes, which call exit(0) with work still queued and must still end with code 0. HandOn and
 * PostTo chain work between threads for them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/msg_queue.h"
#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"

namespace {

CThreadManager* Manager()
{
    return CThreadManager::Instance();
}

// A zero-delay timer on the calling thread that runs `next` and deletes
// itself, as a deferred deletion does.
class HandOn : public ITimerHandler
{
public:
    // Uses the calling thread's own timer queue, so the caller must be a thread that the manager
    // knows and that has one. The last argument asks for a single firing, which the self-deletion
    // in OnTimeout relies on.
    static void Schedule(std::function<void()> next)
    {
        Manager()->GetCurrentThread()->GetTimerQueue()->Schedule(new HandOn(std::move(next)), nullptr,
                                                                 CTimeValueWrapper::s_zero, 1);
    }

    void OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/) override
    {
        m_next();
        delete this;
    }

private:
    // Private, so that instances come from Schedule on the heap, as the self-deletion requires.
    explicit HandOn(std::function<void()> next) : m_next(std::move(next)) {}

    std::function<void()> m_next;
};

void PostTo(CThreadWrapper* thread, std::function<void()> work)
{
    // The work is copied into the message, since Post returns without waiting for it to run.
    thread->GetMsgQueue()->Post(new CFuncMsg([work] {
        work();
        return 0;
    }),
                                IMsgQueue::MP_NORMAL);
}

}  // namespace

TEST(ThreadManagerTest, TheTestThreadIsTheMainThread)
{
    CThreadWrapper* mainThread = Manager()->GetMainThread();
    ASSERT_NE(nullptr, mainThread);
    EXPECT_EQ(mainThread, Manager()->GetCurrentThread());
    EXPECT_EQ(CThreadManager::TT_MAIN, mainThread->GetType());
    // Send from the main thread into its own queue runs inline.
    EXPECT_EQ(5, mainThread->GetMsgQueue()->Send(new CFuncMsg([] { return 5; })));
}

TEST(ThreadManagerTest, ForeignThreadIsUnknown)
{
    // Starts as a non-null dummy, so a null afterwards proves that GetCurrentThread returned it.
    CThreadWrapper* seen = reinterpret_cast<CThreadWrapper*>(1);
    std::thread([&] { seen = Manager()->GetCurrentThread(); }).join();
    EXPECT_EQ(nullptr, seen);
}

TEST(ThreadManagerTest, TaskThreadKnowsItselfAndCannotStopTheOthers)
{
    CThreadWrapper* thread = nullptr;
    LogCapture log;
    ASSERT_EQ(RV_OK, Manager()->CreateTaskThread(thread, FALSE, CThreadManager::TF_JOINABLE, -1));
    EXPECT_EQ(1u, log.Count(", nAttachCPU=-1"));
    EXPECT_EQ(nullptr, thread->GetTimerQueue());
    CThreadWrapper* current = nullptr;
    // Send returns after the lambda has run on the task thread, so current can be read below
    // without a lock.
    int stopAll = thread->GetMsgQueue()->Send(new CFuncMsg([&] {
        current = Manager()->GetCurrentThread();
        return Manager()->StopAllThreads(nullptr);
    }));
    EXPECT_EQ(thread, current);
    EXPECT_EQ(RV_ERROR_FAILURE, stopAll);
    EXPECT_FALSE(thread->IsStopped());
    thread->Stop(nullptr);
    thread->Join(0);
    thread->Destory(0);
}

TEST(ThreadManagerTest, RegistryRefusesDuplicatesAndUnknowns)
{
    CThreadWrapper* thread = nullptr;
    ASSERT_EQ(RV_OK, Manager()->CreateTaskThread(thread, FALSE, CThreadManager::TF_JOINABLE, -1));
    // CreateTaskThread has registered the thread already, so registering it again is a duplicate.
    EXPECT_EQ(RV_ERROR_FOUND, Manager()->RegisterThread(thread));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, Manager()->RegisterThread(nullptr));
    EXPECT_EQ(RV_OK, Manager()->UnregisterThread(thread));
    EXPECT_EQ(RV_ERROR_NOT_FOUND, Manager()->UnregisterThread(thread));
    // Unregistering doesn't end the thread; it still has to be stopped, joined and destroyed
    // through the pointer.
    thread->Stop(nullptr);
    thread->Join(0);
    thread->Destory(0);
}

TEST(ThreadManagerTest, NetThreadNumberRefusesZero)
{
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CThreadManager::SetNetThreadNum(0));
    EXPECT_EQ(RV_OK, CThreadManager::SetNetThreadNum(1));
    EXPECT_EQ(-1, Manager()->GetFreeCpu());
}

TEST(ThreadManagerTest, StartsOneNetworkThread)
{
    CThreadWrapper* network = Manager()->GetDefaultNetworkThread();
    ASSERT_NE(nullptr, network);
    EXPECT_EQ(CThreadManager::TT_NETWORK, network->GetType());
    EXPECT_NE(nullptr, network->GetReactor());
    EXPECT_NE(nullptr, network->GetTimerQueue());
    std::vector<CThreadWrapper*> list;
    Manager()->GetNetworkThreadList(list);
    EXPECT_EQ(std::vector<CThreadWrapper*>({network}), list);
    EXPECT_EQ(network, Manager()->GetNetworkThread(network->GetId()));
    EXPECT_EQ(network,
              RunOnThread(network, [] { return Manager()->GetCurrentThread() != nullptr; }) ? network : nullptr);

    LogCapture log;
    // The test thread is not a network thread, so its id finds nothing; the size=1 expected in the
    // log matches the one-entry list above.
    EXPECT_EQ(nullptr, Manager()->GetNetworkThread(pthread_self()));
    std::ostringstream missing;
    missing << "can't find thread=" << pthread_self() << ", size=1";
    EXPECT_EQ(1u, log.Count(missing.str()));
}

TEST(ThreadManagerTest, ExitWithLiveThreadsReleasesEverything)
{
    // In this style the child re-executes the test binary instead of going on from a bare fork,
    // which would carry over just the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child leaves main with busy threads; leak checking runs at its exit.
    EXPECT_EXIT(
        {
            for (BOOL timers : {FALSE, TRUE}) {
                CThreadWrapper* task = nullptr;
                Manager()->CreateTaskThread(task, timers, CThreadManager::TF_JOINABLE, -1);
                task->GetMsgQueue()->Post(new CFuncMsg([] { return 0; }), IMsgQueue::MP_NORMAL);
            }
            CThreadWrapper* network = Manager()->GetDefaultNetworkThread();
            network->GetMsgQueue()->Post(new CFuncMsg([] { return 0; }), IMsgQueue::MP_NORMAL);
            // Left for the main thread: disposing of it still reaches the
            // network thread and queues more work, which must not leak.
            IMsgQueue* mainQueue = Manager()->GetMainThread()->GetMsgQueue();
            mainQueue->Post(new CFuncMsg([] { return 0; },
                                         [network, mainQueue] {
                                             (void)network->GetId();
                                             // Adds to the main queue while one of its messages is
                                             // being disposed of, so emptying it must go on until
                                             // nothing new appears.
                                             mainQueue->Post(new CFuncMsg([] { return 0; }), IMsgQueue::MP_NORMAL);
                                         }),
                            IMsgQueue::MP_NORMAL);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadManagerTest, ExitRunsTheDeletionsThreadsHandToEachOther)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // As when a proxy let go on the main thread goes: from a zero-delay timer
    // there to its network thread, on to a timer there, and back. A step
    // not run leaks, and leak checking runs at the child's exit.
    EXPECT_EXIT(
        {
            CThreadWrapper* mainThread = Manager()->GetMainThread();
            CThreadWrapper* network = Manager()->GetDefaultNetworkThread();
            auto* held = new std::string("held to the end");
            HandOn::Schedule([=] {
                // The work goes main timer, network queue, network timer, main queue, main timer,
                // where held is deleted. The main thread's work is thus needed both before and
                // after the network thread's, and a single pass over each would not finish the
                // chain. Captures are by value because each lambda outlives the one that creates
                // it.
                PostTo(network, [=] {
                    HandOn::Schedule([=] { PostTo(mainThread, [=] { HandOn::Schedule([=] { delete held; }); }); });
                });
            });
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
