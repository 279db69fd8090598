// The 32-bit millisecond tick used for every time-out, a millisecond sleep
// and a scope timer that logs how long a piece of work took.
#pragma once

#include <string>

#include "base/export.h"
#include "base/types.h"

// Milliseconds since the base; wraps after about 49.7 days, so compare ticks
// by unsigned subtraction.
STROVIK_EXTERN_C DWORD get_tick_count();
// Restarts the tick near 0; the thread manager calls it once at start.
STROVIK_EXTERN_C void ResetTickCountBase();
// Never returns early: a signal resumes the remaining time.
STROVIK_EXTERN_C void Sleep(DWORD ms);

class CFuncExeTick
{
public:
    explicit CFuncExeTick(const std::string& name);
    ~CFuncExeTick();
    CFuncExeTick(const CFuncExeTick&) = delete;
    CFuncExeTick& operator=(const CFuncExeTick&) = delete;

private:
    uint64_t m_start;
    std::string m_name;
};
