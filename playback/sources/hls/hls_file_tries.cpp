/*
 * Tracks which CDNs failed the current file and how often it failed. Asking resets this when the
 * name changes, Failed records a try and returns the wait, and Spent needs both the pace used up
 * and no CDN left.
 */
#include "playback/sources/hls/hls_file_tries.h"

#include <algorithm>

void CHlsFileTries::Asking(const std::string& strName)
{
    if (strName != m_strName) {
        m_strName = strName;
        Restart();
    }
}

CTimeValueWrapper CHlsFileTries::Failed(DWORD dwCdn, int nCode)
{
    m_nCode = nCode;
    if (dwCdn < m_failedBy.size()) {
        m_failedBy[dwCdn] = true;
    }
    // The pace counts this failure even when its wait is not used: with two CDNs, the first to
    // fail gives no wait, the second gives the pace's.
    const CTimeValueWrapper wait = m_pace.Failed();
    const bool cdnLeft = std::find(m_failedBy.begin(), m_failedBy.end(), false) != m_failedBy.end();
    return cdnLeft ? CTimeValueWrapper(0L) : wait;
}

bool CHlsFileTries::Spent() const
{
    return m_pace.Spent() && std::find(m_failedBy.begin(), m_failedBy.end(), false) == m_failedBy.end();
}

void CHlsFileTries::Restart()
{
    m_pace.Reset();
    std::fill(m_failedBy.begin(), m_failedBy.end(), false);
    m_nCode = RV_OK;
}
