#include "playback/sources/hls/cdn_bandwidth.h"

#include <sstream>

DWORD CCdnBandwidth::Get(DWORD dwIndex) const
{
    return dwIndex < m_vectorBpsURL.size() ? m_vectorBpsURL[dwIndex] : kNotMeasured;
}

void CCdnBandwidth::Set(DWORD dwIndex, DWORD dwBps)
{
    if (dwBps == kNotMeasured || dwIndex >= m_vectorBpsURL.size()) {
        return;
    }
    DWORD& entry = m_vectorBpsURL[dwIndex];
    entry = entry == kNotMeasured ? dwBps : static_cast<DWORD>(entry + dwBps) >> 1;
}

DWORD CCdnBandwidth::Select(DWORD dwCurIndex, std::string& strBpsList) const
{
    const DWORD n = static_cast<DWORD>(m_vectorBpsURL.size());
    std::ostringstream text;
    text << "[";
    for (DWORD bps : m_vectorBpsURL) {
        if (bps == kNotMeasured) {
            text << "NULL,";
        } else {
            text << bps << " ";
        }
    }
    text << "]";
    strBpsList = text.str();
    if (n <= 1 || dwCurIndex >= n) {
        return dwCurIndex;
    }
    for (DWORD k = 1; k < n; ++k) {
        const DWORD candidate = (dwCurIndex + k) % n;
        if (m_vectorBpsURL[candidate] == kNotMeasured) {
            return candidate;
        }
    }
    // Index 0 starts as the best: from 0 it stays unless another is faster.
    DWORD best = 0;
    for (DWORD k = 1; k < n; ++k) {
        const DWORD candidate = (dwCurIndex + k) % n;
        if (m_vectorBpsURL[best] < m_vectorBpsURL[candidate]) {
            best = candidate;
        }
    }
    return best;
}

std::string CCdnBandwidth::Text(DWORD dwIndex) const
{
    const DWORD bps = Get(dwIndex);
    return bps == kNotMeasured ? std::string("NULL") : std::to_string(bps);
}
