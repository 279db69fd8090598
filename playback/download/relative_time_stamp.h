// A process-wide clock of milliseconds counted from a root value that can be
// set, over the 32-bit millisecond tick and safe across the tick's wrap.
// No lock: one thread uses it at a time.
#pragma once

#include <cstdint>

#include "base/types.h"

class CRelativeTimeStamp
{
public:
    static CRelativeTimeStamp* Instance();
    static void DestroyInstance();

    CRelativeTimeStamp(const CRelativeTimeStamp&) = delete;
    CRelativeTimeStamp& operator=(const CRelativeTimeStamp&) = delete;

    // From now on the clock answers nRoot plus the milliseconds since.
    void SetRootTimestamp(int nRoot);
    int GetRelativeTimeStamp();

    // The same at a given tick, for a clock driven from outside.
    void SetRootTimestamp(int nRoot, DWORD dwTick);
    int GetRelativeTimeStamp(DWORD dwTick);

private:
    CRelativeTimeStamp();
    ~CRelativeTimeStamp();

    static CRelativeTimeStamp* s_instance;

    int m_nRootTimeStamp = 0;
    uint64_t m_dwSetTimeStamp = 0;
};
