#include "tests/support/deferred_deletes.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/thread_manager.h"
#include "base/thread_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"
#include "tests/support/func_msg.h"
#include "tests/support/pump_main.h"

namespace {

class FlushTimer : public ITimerHandler
{
public:
    void OnTimeout(const CTimeValueWrapper& /*now*/, LPVOID /*arg*/) override { fired = true; }
    std::atomic<bool> fired{false};
};

const CTimeValueWrapper kBehindZero(0L, 1000);

}  // namespace

void FlushDeferredDeletes()
{
    std::vector<CThreadWrapper*> threads;
    CThreadManager::Instance()->GetNetworkThreadList(threads);
    for (CThreadWrapper* thread : threads) {
        FlushTimer timer;
        RunOnThread(thread, [&] { return thread->GetTimerQueue()->Schedule(&timer, nullptr, kBehindZero, 1); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!timer.fired && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

void FlushMainThreadDeletes()
{
    FlushTimer timer;
    CThreadManager::Instance()->GetMainThread()->GetTimerQueue()->Schedule(&timer, nullptr, kBehindZero, 1);
    PumpMainUntil([&] { return timer.fired.load(); });
}
