// CPU time used so far, in seconds: the calling thread's, or the whole
// process's (all its threads). For budgets and measurements that must not
// depend on what else the machine is doing.
#pragma once

#include <ctime>

inline double CpuSecondsOf(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

inline double ThreadCpuSeconds()
{
    return CpuSecondsOf(CLOCK_THREAD_CPUTIME_ID);
}

inline double ProcessCpuSeconds()
{
    return CpuSecondsOf(CLOCK_PROCESS_CPUTIME_ID);
}
