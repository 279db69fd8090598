/*
 * Answers a settable root plus the milliseconds since it was set, kept as a pair of root and tick.
 * The calls without a tick pass the current one to the calls that take it, where the arithmetic is
 * done. Reading the clock can change that pair, when the tick has wrapped.
 */
#include "playback/download/relative_time_stamp.h"

#include "base/log_wrapper.h"
#include "base/tick.h"

CRelativeTimeStamp* CRelativeTimeStamp::s_instance = nullptr;

CRelativeTimeStamp* CRelativeTimeStamp::Instance()
{
    if (!s_instance) {
        s_instance = new CRelativeTimeStamp;
    }
    return s_instance;
}

void CRelativeTimeStamp::DestroyInstance()
{
    delete s_instance;
    // Cleared so that a later Instance makes a new clock, with root 0 at its own creation.
    s_instance = nullptr;
}

CRelativeTimeStamp::CRelativeTimeStamp() : m_dwSetTimeStamp(get_tick_count())
{
    RV_LOG_INFO_THIS("CRelativeTimeStamp::CRelativeTimeStamp, m_nRootTimeStamp=" << m_nRootTimeStamp
                     << ", m_dwSetTimeStamp =" << static_cast<unsigned long long>(m_dwSetTimeStamp));
}

CRelativeTimeStamp::~CRelativeTimeStamp()
{
    RV_LOG_INFO_THIS("CRelativeTimeStamp::~CRelativeTimeStamp, current=" << get_tick_count());
}

void CRelativeTimeStamp::SetRootTimestamp(int nRoot)
{
    SetRootTimestamp(nRoot, get_tick_count());
}

int CRelativeTimeStamp::GetRelativeTimeStamp()
{
    return GetRelativeTimeStamp(get_tick_count());
}

void CRelativeTimeStamp::SetRootTimestamp(int nRoot, DWORD dwTick)
{
    m_nRootTimeStamp = nRoot;
    m_dwSetTimeStamp = dwTick;
    RV_LOG_INFO_THIS("CRelativeTimeStamp::SetRootTimestamp, m_nRootTimeStamp=" << m_nRootTimeStamp
                     << ", m_dwSetTimeStamp =" << static_cast<unsigned long long>(m_dwSetTimeStamp));
}

int CRelativeTimeStamp::GetRelativeTimeStamp(DWORD dwTick)
{
    // Unsigned, so that a negative root adds up modulo 2^32: root -5 set at tick 1000 gives 5 at
    // tick 1010.
    const DWORD root = static_cast<DWORD>(m_nRootTimeStamp);
    if (dwTick >= m_dwSetTimeStamp) {
        return static_cast<int>(static_cast<DWORD>(dwTick - m_dwSetTimeStamp + root));
    }
    // The tick has wrapped since the root was set: carry on from a new root.
    const DWORD relative = static_cast<DWORD>(0xFFFFFFFFull - m_dwSetTimeStamp + dwTick + root);
    m_nRootTimeStamp = static_cast<int>(relative);
    // Root and tick move together, so that later calls count on from here in the plain branch
    // above.
    m_dwSetTimeStamp = dwTick;
    return static_cast<int>(relative);
}
