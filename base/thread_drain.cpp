/*
 * Runs a thread's due timers and queued messages in turn until a pass finds neither, or 100 passes
 * are done.
 */
#include "base/thread_drain.h"

#include <limits>

#include "base/msg_queue_by_mutex.h"
#include "base/timer_queue_base.h"

namespace {

constexpr int kMaxPasses = 100;

}  // namespace

void DrainThreadQueues(CMsgQueueByMutex& messages, CTimerQueueBase* timers)
{
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const int fired = timers ? timers->CheckExpire(nullptr) : 0;
        CMsgQueueBase::MsgsType pending;
        // Taken out as one batch; what these messages post waits for the next pass.
        messages.PopPendingMsgsWithoutWait(pending, std::numeric_limits<DWORD>::max(), nullptr);
        messages.ProcessMsgs(pending);
        if (fired == 0 && pending.empty()) {
            return;
        }
    }
}
