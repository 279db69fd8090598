/*
 * Tests the threads that CThreadManager creates to run a message loop over a queue of their own.
 * Work reaches such a thread through Post, which does not wait, or through Send, which returns the
 * message's result and so also serves as a barrier behind earlier posts. A thread is ended by
 * Stop, Join and Destory in that order. TaskThread does this in its destructor, while the tests
 * about stopping make the calls themselves to look at the states in between.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/event_wrapper.h"
#include "base/msg_queue_task.h"
#include "base/stop_msg.h"
#include "base/thread_manager.h"
#include "tests/support/context_switches.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"

namespace {

// Owns a plain task thread for one test and ends it the owner's way.
class TaskThread
{
public:
    TaskThread()
    {
        // Not ASSERT_EQ, which gtest does not allow in a constructor because it returns. The
        // thread is joinable since the destructor joins it.
        EXPECT_EQ(RV_OK,
                  CThreadManager::Instance()->CreateTaskThread(m_thread, FALSE, CThreadManager::TF_JOINABLE, -1));
    }
    ~TaskThread()
    {
        // Stop posts the message that ends the loop, without which Join would wait for ever. The
        // object may go only once its thread has ended.
        m_thread->Stop(nullptr);
        m_thread->Join(0);
        m_thread->Destory(0);
    }
    CThreadWrapper* operator->() const { return m_thread; }
    IMsgQueue* Queue() const { return m_thread->GetMsgQueue(); }

    // Runs `work` on the task thread and returns its result.
    int Run(std::function<int()> work) const { return Queue()->Send(new CFuncMsg(std::move(work))); }

private:
    CThreadWrapper* m_thread = nullptr;
};

}  // namespace

TEST(MsgQueueTaskTest, PostsFromManyProducersRunInOrderOnTheTaskThread)
{
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 25000;
    TaskThread task;
    const OS_THREAD_ID taskId = task->GetId();
    // Only the task thread touches these while the producers run.
    std::vector<int> next(kProducers, 0);
    int outOfOrder = 0;
    int offThread = 0;

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                // next[p] is the number due from producer p; order is checked per producer, since
                // posts of different producers may mix freely. It is set from the message that
                // came, so one lost message counts as a single break and not as one for every
                // message after it.
                task.Queue()->Post(new CFuncMsg([&, p, i] {
                                       offThread += pthread_equal(pthread_self(), taskId) ? 0 : 1;
                                       outOfOrder += next[p] == i ? 0 : 1;
                                       next[p] = i + 1;
                                       return 0;
                                   }),
                                   IMsgQueue::MP_NORMAL);
            }
        });
    }
    for (std::thread& producer : producers) {
        producer.join();
    }
    // Send travels behind every post, so all of them have run when it returns.
    EXPECT_EQ(RV_OK, task.Run([] { return 0; }));
    EXPECT_EQ(0, outOfOrder);
    EXPECT_EQ(0, offThread);
    // Each count must reach 25000, which also catches messages lost at the very end, where no
    // later one would reveal the gap.
    EXPECT_EQ(std::vector<int>(kProducers, kPerProducer), next);
}

TEST(MsgQueueTaskTest, CrossThreadSendReturnsTheResultAndFreesOnTheOwner)
{
    TaskThread task;
    std::atomic<bool> freedOnOwner{false};
    const OS_THREAD_ID taskId = task->GetId();
    // The flag is read as soon as Send returns, so by then the message must have been disposed of
    // as well as run, both on the task thread.
    int rv = task.Queue()->Send(
        new CFuncMsg([] { return 31337; }, [&] { freedOnOwner = pthread_equal(pthread_self(), taskId) != 0; }));
    EXPECT_EQ(31337, rv);
    EXPECT_TRUE(freedOnOwner.load());
}

TEST(MsgQueueTaskTest, SendFromTheTaskThreadIntoItsOwnQueueRunsInline)
{
    TaskThread task;
    // The inner Send is made on the thread that owns the queue. Were it queued, the thread would
    // wait for itself; run inline it gives 7, and the outer one 8.
    int nested = task.Run([&] { return task.Run([] { return 7; }) + 1; });
    EXPECT_EQ(8, nested);
}

TEST(MsgQueueTaskTest, StopRunsEarlierPostsThenRefuses)
{
    CThreadWrapper* thread = nullptr;
    ASSERT_EQ(RV_OK, CThreadManager::Instance()->CreateTaskThread(thread, FALSE, CThreadManager::TF_JOINABLE, -1));
    CEventWrapper gate;
    std::vector<int> ran;
    // Holds the task thread in its first message, so the three posts and the stop message are
    // surely still waiting when Stop returns.
    thread->GetMsgQueue()->Post(new CFuncMsg([&] { return gate.Wait(); }), IMsgQueue::MP_NORMAL);
    for (int i = 0; i < 3; ++i) {
        thread->GetMsgQueue()->Post(new CFuncMsg([&ran, i] {
                                        ran.push_back(i);
                                        return 0;
                                    }),
                                    IMsgQueue::MP_NORMAL);
    }
    EXPECT_EQ(RV_OK, thread->Stop(nullptr));
    EXPECT_TRUE(thread->IsStopped());

    LogCapture log;
    bool refusedRan = false;
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, thread->GetMsgQueue()->Post(new CFuncMsg([&] {
                                                                        refusedRan = true;
                                                                        return 0;
                                                                    }),
                                                                    IMsgQueue::MP_NORMAL));
    // A second Stop fails because its own stop message is refused, which makes the second of the
    // two log lines.
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, thread->Stop(nullptr));
    EXPECT_EQ(2u, log.Count("CMsgQueueBase::Post, stopped."));

    // Must come before Join, as the thread is still blocked in the first message. After Join,
    // `ran` can be read without a lock.
    gate.Signal();
    EXPECT_EQ(RV_OK, thread->Join(0));
    EXPECT_EQ(std::vector<int>({0, 1, 2}), ran);
    EXPECT_FALSE(refusedRan);
    EXPECT_EQ(RV_OK, thread->Destory(0));
}

TEST(MsgQueueTaskTest, QueueRefusesPostsOnceItsLoopHasEnded)
{
    for (BOOL withTimers : {FALSE, TRUE}) {
        CThreadWrapper* thread = nullptr;
        ASSERT_EQ(RV_OK,
                  CThreadManager::Instance()->CreateTaskThread(thread, withTimers, CThreadManager::TF_JOINABLE, -1));
        // The stop message alone: Stop has posted it but not yet stopped the queue.
        ASSERT_EQ(RV_OK, CStopMsgT<CMsgQueueTask>::PostStopMsg(static_cast<CMsgQueueTask*>(thread)));
        // The loop has ended by the stop message alone, so the refusal below must come from what
        // the loop did at its end. A message accepted now would find nobody to run it.
        ASSERT_EQ(RV_OK, thread->Join(0));

        bool ran = false;
        bool disposed = false;
        auto* late = new CFuncMsg(
            [&] {
                ran = true;
                return 0;
            },
            [&] { disposed = true; });
        EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, thread->GetMsgQueue()->Post(late, IMsgQueue::MP_NORMAL));
        // Disposed of at once, not kept until the thread object is destroyed.
        EXPECT_TRUE(disposed) << "timers " << int(withTimers);
        EXPECT_FALSE(ran);
        thread->Stop(nullptr);
        EXPECT_EQ(RV_OK, thread->Destory(0));
    }
}

TEST(MsgQueueTaskTest, IdleTaskThreadSleeps)
{
    TaskThread task;
    // The switches are counted per kernel thread, so the id must be asked for on the task thread
    // itself.
    const pid_t tid = task.Run([] { return static_cast<int>(syscall(SYS_gettid)); });
    // The thread may still be on its way back to sleep after Run returned; that switch fits in the
    // allowance of two.
    const long before = ContextSwitches(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A polling loop would switch hundreds of times here.
    EXPECT_LE(ContextSwitches(tid) - before, 2);
}

TEST(MsgQueueTaskTest, PlainTaskThreadHasNoTimerQueue)
{
    TaskThread task;
    EXPECT_EQ(nullptr, task->GetTimerQueue());
    EXPECT_EQ(CThreadManager::TT_TASK, task->GetType());
}
