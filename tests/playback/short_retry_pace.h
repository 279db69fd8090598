// Files that keep failing asked again a tenth as far apart for one test,
// so that their tries are spent within a second.
#pragma once

#include "base/retry_pace.h"

class ShortRetryPace
{
public:
    static constexpr long kFirstWaitUsec = 50000;

    ShortRetryPace() : m_kept(CRetryPace::FirstWait()) { CRetryPace::SetFirstWait(CTimeValueWrapper(0L, kFirstWaitUsec)); }
    ~ShortRetryPace() { CRetryPace::SetFirstWait(m_kept); }
    ShortRetryPace(const ShortRetryPace&) = delete;
    ShortRetryPace& operator=(const ShortRetryPace&) = delete;

private:
    CTimeValueWrapper m_kept;
};
