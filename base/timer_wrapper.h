#pragma once

#include "base/time_value_wrapper.h"
#include "base/timer_handler.h"
#include "base/types.h"

class CThreadWrapper;
class CTimerWrapper;

// Receives the firings of a CTimerWrapper on the wrapper's thread.
class CTimerWrapperSink
{
public:
    virtual void OnTimer(CTimerWrapper* timer) = 0;
    virtual ~CTimerWrapperSink() = default;
};

// The timer objects embed: the first Schedule binds it to the calling
// framework thread for good (until Reset), and every OnTimer arrives there.
// Schedule, Cancel and destruction belong on that thread. The sink may cancel,
// reschedule or destroy the wrapper from inside its own OnTimer.
class CTimerWrapper : public ITimerHandler
{
public:
    CTimerWrapper() = default;
    ~CTimerWrapper() override;
    CTimerWrapper(const CTimerWrapper&) = delete;
    CTimerWrapper& operator=(const CTimerWrapper&) = delete;

    // `count` firings, 0 without end; the first comes one interval from now.
    // 0 or 10012 both mean scheduled.
    int Schedule(CTimerWrapperSink* inSink, const CTimeValueWrapper& inInterval, DWORD inCount);
    int Cancel();
    // Cancel without checks.
    int Cancel_i();
    // Cancels and forgets the thread: the next Schedule binds anew.
    int Reset();
    bool IsScheduled() const { return m_scheduled; }

    void OnTimeout(const CTimeValueWrapper& now, LPVOID arg) override;

private:
    bool m_scheduled = false;
    CThreadWrapper* m_thread = nullptr;
    DWORD m_count = 0;
};
