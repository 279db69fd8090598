/*
 * Waits until deletions already queued as zero-delay timers have run, by setting a slightly later
 * timer on the same queue and waiting for its flag. Network threads get theirs through a posted
 * message and are watched by sleeping; the main thread's is scheduled directly and needs pumping
 * to fire.
 */
#include "tests/support/deferred_deletes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"
#include "tests/support/func_msg.h"
#include "tests/support/pump_main.h"

namespace {

// A one-shot that marks its flag and deletes itself: a flush given up on
// leaves nothing behind for the thread to fire into.
class FlushTimer : public ITimerHandler
{
public:
    // The flag is shared because a wait that timed out may have returned long before the timer
    // fires and writes to it.
    explicit FlushTimer(std::shared_ptr<std::atomic<bool>> fired) : m_fired(std::move(fired)) {}

    void OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/) override
    {
        *m_fired = true;
        // Nothing may touch a member after this, and the timer must be on the heap.
        delete this;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_fired;
};

// Above zero, so that it comes due after the zero-delay timers already pending.
const CTimeValueWrapper kBehindZero(0L, 1000);

void ScheduleFlush(ITimerQueue* queue, const std::shared_ptr<std::atomic<bool>>& fired)
{
    queue->Schedule(new FlushTimer(fired), nullptr, kBehindZero, 1);
}

}  // namespace

void FlushDeferredDeletes(std::chrono::milliseconds timeout)
{
    std::vector<CThreadWrapper*> threads;
    CThreadManager::Instance()->GetNetworkThreadList(threads);
    for (CThreadWrapper* thread : threads) {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        // Posted, not sent: a thread that is stuck must not hang the test.
        thread->GetMsgQueue()->Post(new CFuncMsg([thread, fired] {
            ScheduleFlush(thread->GetTimerQueue(), fired);
            return 0;
        }),
                                    IMsgQueue::MP_NORMAL);
        // The time-out starts anew for each thread: two stuck ones take 60 seconds at the default
        // of 30.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!*fired && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!*fired) {
            ADD_FAILURE() << "network thread " << thread->GetId() << " ran no timer in " << timeout.count() << " ms";
        }
    }
}

void FlushMainThreadDeletes(std::chrono::milliseconds timeout)
{
    auto fired = std::make_shared<std::atomic<bool>>(false);
    ScheduleFlush(CThreadManager::Instance()->GetMainThread()->GetTimerQueue(), fired);
    // Sleeping as above would hold up the very thread whose timer is awaited.
    if (!PumpMainUntil([&] { return fired->load(); }, timeout)) {
        ADD_FAILURE() << "the main thread ran no timer in " << timeout.count() << " ms";
    }
}
