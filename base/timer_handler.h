#pragma once

#include "base/time_value_wrapper.h"
#include "base/types.h"

// Receives the firings of a timer queue. The queue keeps a raw pointer: a
// handler cancels its timer before it goes away.
class ITimerHandler
{
public:
    // `now` is when the firing pass started; `arg` is what Schedule was given.
    virtual void OnTimeout(const CTimeValueWrapper& now, LPVOID arg) = 0;
    virtual ~ITimerHandler() = default;
};
