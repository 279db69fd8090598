#pragma once

#include "base/time_value_wrapper.h"
#include "base/types.h"

class ITimerHandler;

// The timers of one thread. A handler has at most one timer; scheduling it
// again replaces that timer (10012). `count` 0 fires without end.
class ITimerQueue
{
public:
    virtual int Schedule(ITimerHandler* handler, LPVOID arg, const CTimeValueWrapper& interval, DWORD count) = 0;
    virtual int Cancel(ITimerHandler* handler) = 0;
    virtual ~ITimerQueue() = default;
};
