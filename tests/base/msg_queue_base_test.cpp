/*
 * Drives the mutex-based message queue with no message loop: the test thread pops a batch itself
 * and hands it to ProcessMsgs, or lets the queue dispose of what is left. The messages carry
 * lambdas that raise counters or append to a vector, which tells a message that was run from one
 * that was only dropped. The queue owns a message from Post or Send on, even when it refuses it,
 * so the tests delete none. Where an effect shows only in the log, captured lines are counted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_queue_by_mutex.h"
#include "base/tick.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"

namespace {

// Counts how often each stage of a message's life ran.
struct MsgLife
{
    int handled = 0;
    int destroyed = 0;
};

// The second lambda runs when the message is disposed of, handled or not. Both hold `life` by
// reference, so it must outlive the queue that may still keep the message.
CFuncMsg* CountedMsg(MsgLife& life, int result = 0)
{
    return new CFuncMsg(
        [&life, result] {
            ++life.handled;
            return result;
        },
        [&life] { ++life.destroyed; });
}

}  // namespace

TEST(MsgQueueBaseTest, StoppedQueueRefusesAndDisposesOnce)
{
    CMsgQueueByMutex queue;
    queue.Stop();
    MsgLife posted;
    MsgLife sent;
    LogCapture log;
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, queue.Post(CountedMsg(posted), IMsgQueue::MP_NORMAL));
    // A refused Send answers with another code than a refused Post, and adds no line of the kind
    // counted below.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, queue.Send(CountedMsg(sent)));
    EXPECT_EQ(0, posted.handled);
    EXPECT_EQ(1, posted.destroyed);
    EXPECT_EQ(0, sent.handled);
    EXPECT_EQ(1, sent.destroyed);
    EXPECT_EQ(1u, log.Count("CMsgQueueBase::Post, stopped."));
    EXPECT_EQ(0u, queue.GetPendingCount());
}

TEST(MsgQueueBaseTest, NullMessageIsRefusedSilently)
{
    CMsgQueueByMutex queue;
    LogCapture log;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, queue.Post(nullptr, IMsgQueue::MP_NORMAL));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, queue.Send(nullptr));
    EXPECT_EQ(0u, log.Count("CMsgQueue"));
}

TEST(MsgQueueBaseTest, PopTakesTheOldestUpToTheLimit)
{
    struct Case
    {
        DWORD limit;
        size_t moved;
        DWORD remaining;
    };
    // Five messages are pending: a limit of 2 leaves 3, a limit of 10 takes them all, and a limit
    // of 5 meets the exact boundary.
    for (const Case& c : {Case{2, 2, 3}, Case{10, 5, 0}, Case{5, 5, 0}}) {
        CMsgQueueByMutex queue;
        std::vector<int> order;
        for (int i = 0; i < 5; ++i) {
            queue.Post(new CFuncMsg([&order, i] {
                           order.push_back(i);
                           return 0;
                       }),
                       IMsgQueue::MP_NORMAL);
        }
        CMsgQueueBase::MsgsType msgs;
        // No case expects 99, so a pop that forgot to set the count would show.
        DWORD remaining = 99;
        ASSERT_EQ(RV_OK, queue.PopPendingMsgsWithoutWait(msgs, c.limit, &remaining));
        EXPECT_EQ(c.moved, msgs.size()) << "limit " << c.limit;
        EXPECT_EQ(c.remaining, remaining) << "limit " << c.limit;
        EXPECT_EQ(c.remaining, queue.GetPendingCount());
        // The numbers appended here show which messages were taken: limit 2 gives {0, 1}, the two
        // oldest.
        queue.ProcessMsgs(msgs);
        std::vector<int> expected;
        for (size_t i = 0; i < c.moved; ++i) {
            expected.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(expected, order);
    }
}

TEST(MsgQueueBaseTest, PopOnEmptyQueueLeavesRemainingAlone)
{
    CMsgQueueByMutex queue;
    CMsgQueueBase::MsgsType msgs;
    // On RV_ERROR_NOT_FOUND the count keeps the caller's value, so a caller must look at the
    // return code before using it.
    DWORD remaining = 77;
    EXPECT_EQ(RV_ERROR_NOT_FOUND, queue.PopPendingMsgsWithoutWait(msgs, 10, &remaining));
    EXPECT_EQ(77u, remaining);
    IMsg* one = nullptr;
    EXPECT_EQ(RV_ERROR_NOT_FOUND, queue.PopOnePendingMsg(one, &remaining));
    EXPECT_EQ(77u, remaining);
}

TEST(MsgQueueBaseTest, DestroyDisposesWithoutRunning)
{
    MsgLife lives[3];
    {
        CMsgQueueByMutex queue;
        for (MsgLife& life : lives) {
            queue.Post(CountedMsg(life), IMsgQueue::MP_NORMAL);
        }
        queue.DestoryPendingMsgs();
        EXPECT_EQ(0u, queue.GetPendingCount());
        queue.Post(CountedMsg(lives[0]), IMsgQueue::MP_NORMAL);
    }  // the destructor disposes of the last one
    EXPECT_EQ(0, lives[0].handled);
    // Posted twice: DestoryPendingMsgs disposed of the first message and the destructor of the
    // second.
    EXPECT_EQ(2, lives[0].destroyed);
    EXPECT_EQ(1, lives[1].destroyed);
    EXPECT_EQ(1, lives[2].destroyed);
}

TEST(MsgQueueBaseTest, SendOnOwnerThreadRunsInlineBeforeEarlierPosts)
{
    CMsgQueueByMutex queue;
    // Makes this thread the owner. Otherwise Send would queue its message and wait for a loop that
    // nobody runs here.
    queue.Reset2CurrentThreadId();
    MsgLife earlier;
    MsgLife sent;
    queue.Post(CountedMsg(earlier), IMsgQueue::MP_NORMAL);
    EXPECT_EQ(42, queue.Send(CountedMsg(sent, 42)));
    EXPECT_EQ(1, sent.handled);
    EXPECT_EQ(1, sent.destroyed);
    EXPECT_EQ(0, earlier.handled);
    EXPECT_EQ(1u, queue.GetPendingCount());
}

TEST(MsgQueueBaseTest, SenderWakesWith10009WhenTheQueueIsTornDown)
{
    // On the heap, so that it can be destroyed before the sender is joined.
    auto* queue = new CMsgQueueByMutex();
    queue->Reset2CurrentThreadId();
    MsgLife life;
    std::atomic<int> result{0};
    std::thread sender([&] { result = queue->Send(CountedMsg(life, 5)); });
    // Stopping before the sender has queued its message would make Send refuse at once with
    // RV_ERROR_INVALID_STATE, and the waiting path would go untested.
    while (queue->GetPendingCount() == 0) {
        std::this_thread::yield();
    }
    // What the owner's loop does when it ends: the wrapper is dropped, not run.
    queue->Stop();
    queue->DestoryPendingMsgs();
    delete queue;
    sender.join();
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, result.load());
    EXPECT_EQ(0, life.handled);
    EXPECT_EQ(1, life.destroyed);
}

TEST(MsgQueueBaseTest, SlowMessageIsNamedInTheLog)
{
    // A type of its own, because the log line is looked up by the type's name.
    struct SlowMsg : IMsg
    {
        int OnMsgHandled() override
        {
            Sleep(250);
            return 0;
        }
    };
    CMsgQueueByMutex queue;
    queue.Post(new SlowMsg(), IMsgQueue::MP_NORMAL);
    CMsgQueueBase::MsgsType msgs;
    queue.PopPendingMsgsWithoutWait(msgs, 10, nullptr);
    LogCapture log;
    queue.ProcessMsgs(msgs);
    // Other threads' queues write the same line for their own slow messages.
    const std::vector<std::string> slow = log.Matching("SlowMsg");
    ASSERT_EQ(1u, slow.size());
    EXPECT_NE(std::string::npos, slow[0].find("spend too many time="));
}

TEST(MsgQueueBaseTest, BacklogIsReportedAtMostOnceEveryThreeSeconds)
{
    CMsgQueueByMutex queue;
    LogCapture log;
    // The burst's first post makes the check while one message is pending.
    Sleep(3100);
    for (int i = 0; i < 150; ++i) {
        queue.Post(new CFuncMsg([] { return 0; }), IMsgQueue::MP_NORMAL);
    }
    // That first check saw a count of 1, and the other 149 posts fell within its three seconds.
    EXPECT_EQ(0u, log.Count("CMsgQueueBase::Post, m_pendingCount="));
    Sleep(3100);
    // 150 messages are still queued, so this post makes the 151 named in the line. The next one
    // comes too soon for a second report.
    queue.Post(new CFuncMsg([] { return 0; }), IMsgQueue::MP_NORMAL);
    queue.Post(new CFuncMsg([] { return 0; }), IMsgQueue::MP_NORMAL);
    EXPECT_EQ(1u, log.Count("CMsgQueueBase::Post, m_pendingCount=151,m_threadId="));
}
