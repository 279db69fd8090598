#include "fuzz/fuzz_main_thread.h"

#include "base/thread_manager.h"
#include "playback/entry/library_start.h"
#include "base/thread_wrapper.h"
#include "base/timer_handler.h"
#include "base/timer_queue.h"

namespace {

class CFlushTimer : public ITimerHandler
{
public:
    void OnTimeout(const CTimeValueWrapper&, LPVOID) override { m_fired = true; }
    bool m_fired = false;
};

// A timer set behind the pending zero-delay ones fires after them.
const CTimeValueWrapper kBehindZero(0L, 1000);
constexpr int kMaxBeats = 100000;

}  // namespace

void StartFuzzMainThread()
{
    // As the library starts: network threads, hooks, then the main thread.
    static const bool started = StartLibrary() != nullptr;
    (void)started;
}

void PumpFuzzMain()
{
    CThreadManager::Instance()->GetMainThread()->HeartBeat();
}

void FlushFuzzMain()
{
    CThreadWrapper* main = CThreadManager::Instance()->GetMainThread();
    CFlushTimer timer;
    main->GetTimerQueue()->Schedule(&timer, nullptr, kBehindZero, 1);
    for (int beat = 0; beat < kMaxBeats && !timer.m_fired; ++beat) {
        main->HeartBeat();
    }
    if (!timer.m_fired) {
        main->GetTimerQueue()->Cancel(&timer);
    }
}
