/*
 * Flips a started/stopped flag; a start is asserted to come from the stopped state.
 */
#include "base/stop_flag.h"

#include "base/log_wrapper.h"

void CStopFlag::SetStartFlag()
{
    m_owner.EnsureSingleThread();
    RV_ASSERT(m_stoppedFlag);
    m_stoppedFlag = false;
}

void CStopFlag::SetStopFlag()
{
    m_owner.EnsureSingleThread();
    m_stoppedFlag = true;
    RV_LOG_INFO_THIS("");
}
