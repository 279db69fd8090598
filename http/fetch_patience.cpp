/*
 * Times how long a file has brought no byte against a bound shared by all objects, and tells
 * server answers from connection failures by error code.
 */
#include "http/fetch_patience.h"

#include "base/tick.h"

namespace {

CTimeValueWrapper g_bound(CFetchPatience::kBoundSeconds);
CTimeValueWrapper g_stall(CFetchPatience::kStallSeconds);

}  // namespace

void CFetchPatience::Start()
{
    m_since = get_tick_count();
    m_started = true;
}

bool CFetchPatience::Spent() const
{
    // Reaching the bound exactly is enough: 60000 ms at the default. Before Start nothing is
    // spent.
    return m_started && get_tick_count() - m_since >= static_cast<DWORD>(g_bound.GetTotalInMsec());
}

CTimeValueWrapper CFetchPatience::Bound()
{
    return g_bound;
}

CTimeValueWrapper CFetchPatience::Stall()
{
    return g_stall;
}

void CFetchPatience::SetBounds(const CTimeValueWrapper& bound, const CTimeValueWrapper& stall)
{
    g_bound = bound;
    g_stall = stall;
}

bool IsServerAnswerFault(int rv)
{
    return rv == RV_ERROR_FAILURE || rv == RV_ERROR_NETWORK_UNKNOWN_STATUS || rv == RV_ERROR_NOT_FOUND ||
           rv == RV_ERROR_PARSE_FAILED;
}
