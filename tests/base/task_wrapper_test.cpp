/*
 * Tests how the main thread and a timer-equipped task thread run queued messages and timers. The
 * main thread does this work when HeartBeat is called, so the tests call it or pump through
 * PumpMainUntil, while the task thread runs on its own. Messages reach a thread through Post,
 * which doesn't wait, or Send, which returns the message's result.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/task_wrapper.h"
#include "base/thread_manager.h"
#include "base/tick.h"
#include "base/timer_handler.h"
#include "tests/support/func_msg.h"
#include "tests/support/pump_main.h"

namespace {

class CountingHandler : public ITimerHandler
{
public:
    void OnTimeout(const CTimeValueWrapper&, LPVOID) override
    {
        // Once a timeout arrives on another thread than owner, onOwner stays false, so one check
        // at the end covers the firings so far.
        onOwner = onOwner && pthread_equal(pthread_self(), owner);
        ++fired;
    }
    OS_THREAD_ID owner = pthread_self();
    std::atomic<int> fired{0};
    std::atomic<bool> onOwner{true};
};

CThreadWrapper* MainThread()
{
    return CThreadManager::Instance()->GetMainThread();
}

}  // namespace

TEST(TaskWrapperTest, MainThreadRunsItsWorkOnlyInHeartBeat)
{
    CThreadWrapper* mainThread = MainThread();
    ASSERT_NE(nullptr, mainThread->GetTimerQueue());
    ASSERT_EQ(mainThread, CThreadManager::Instance()->GetCurrentThread());

    CountingHandler handler;
    ASSERT_EQ(RV_OK, mainThread->GetTimerQueue()->Schedule(&handler, nullptr, CTimeValueWrapper(0, 50000), 1));
    int ran = 0;
    int ranLater = 0;
    mainThread->GetMsgQueue()->Post(new CFuncMsg([&] {
                                        ++ran;
                                        // Posted during the batch: waits for the next heartbeat.
                                        mainThread->GetMsgQueue()->Post(new CFuncMsg([&] { return ++ranLater; }),
                                                                        IMsgQueue::MP_NORMAL);
                                        return 0;
                                    }),
                                    IMsgQueue::MP_NORMAL);
    // Longer than the timer's 50 ms, so both the message and the timer are due and still must not
    // run by themselves.
    Sleep(60);
    EXPECT_EQ(0, ran);
    EXPECT_EQ(0, handler.fired);

    mainThread->HeartBeat();
    EXPECT_EQ(1, ran);
    EXPECT_EQ(0, ranLater);
    EXPECT_EQ(1, handler.fired);
    mainThread->HeartBeat();
    EXPECT_EQ(1, ranLater);
}

TEST(TaskWrapperTest, SendIntoTheMainThreadWaitsForAHeartBeat)
{
    std::atomic<int> result{0};
    std::thread sender([&] { result = MainThread()->GetMsgQueue()->Send(new CFuncMsg([] { return 99; })); });
    EXPECT_TRUE(PumpMainUntil([&] { return result.load() == 99; }));
    sender.join();
}

TEST(TaskWrapperTest, TimerThreadFiresCountedTimerOnItsOwnThread)
{
    CThreadWrapper* thread = nullptr;
    ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateTaskThread(thread, TRUE, CThreadManager::TF_JOINABLE, -1));
    ASSERT_NE(nullptr, thread->GetTimerQueue());
    CountingHandler handler;
    // The handler took the test thread as its owner when built; this must change before the first
    // firing.
    handler.owner = thread->GetId();
    // Timer queues belong to their thread: schedule from it.
    EXPECT_EQ(RV_OK, thread->GetMsgQueue()->Send(new CFuncMsg([&] {
        return thread->GetTimerQueue()->Schedule(&handler, nullptr, CTimeValueWrapper(0, 500000), 3);
    })));
    // Firings are due about 0.5, 1.0 and 1.5 seconds after scheduling; the loop gives up after 100
    // rounds of 50 ms, or 5 seconds.
    for (int i = 0; i < 100 && handler.fired < 3; ++i) {
        Sleep(50);
    }
    Sleep(600);  // room for a wrong fourth firing
    EXPECT_EQ(3, handler.fired);
    EXPECT_TRUE(handler.onOwner);
    thread->Stop(nullptr);
    // The thread must have ended before handler, a local that its timer queue was given, goes out
    // of scope.
    EXPECT_EQ(RV_OK, thread->Join(0));
    thread->Destory(0);
}
