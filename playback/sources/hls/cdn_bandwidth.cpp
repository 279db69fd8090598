/*
 * Keeps one bandwidth figure per CDN and picks the next CDN by them. Set folds in measurements,
 * which Select weighs together with the failure marks its caller passes. Select changes no figure
 * and remembers no choice, so the caller has to keep the index it returns.
 */
#include "playback/sources/hls/cdn_bandwidth.h"

#include <algorithm>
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
    // Halving the sum weighs the newest figure as much as all before it: 1000, then 3000, then
    // 4000 gives 2000, then 3000.
    entry = entry == kNotMeasured ? dwBps : static_cast<DWORD>(entry + dwBps) >> 1;
}

DWORD CCdnBandwidth::Select(DWORD dwCurIndex, std::string& strBpsList, const std::vector<bool>& failedBy) const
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
    // The marks count just when there is one per CDN; a list of another size means that none
    // failed.
    const bool failedOnAll = failedBy.size() == n && std::find(failedBy.begin(), failedBy.end(), false) == failedBy.end();
    if (failedOnAll) {
        // Each is asked again in turn: the one that failed it is never
        // measured, and would else be taken for the fastest.
        return (dwCurIndex + 1) % n;
    }
    const auto eligible = [&](DWORD index) { return failedBy.size() != n || !failedBy[index]; };
    // With three CDNs and the current one at 1, the order is 2, then 0.
    for (DWORD k = 1; k < n; ++k) {
        const DWORD candidate = (dwCurIndex + k) % n;
        if (eligible(candidate) && m_vectorBpsURL[candidate] == kNotMeasured) {
            return candidate;
        }
    }
    // Index 0 starts as the best: from 0 it stays unless another is faster.
    DWORD best = eligible(0) ? 0 : dwCurIndex;
    for (DWORD k = 1; k < n; ++k) {
        const DWORD candidate = (dwCurIndex + k) % n;
        // An ineligible best yields to the first eligible candidate. Equal figures change nothing:
        // 300, 500, 500 from index 0 gives 1.
        if (eligible(candidate) && (!eligible(best) || m_vectorBpsURL[best] < m_vectorBpsURL[candidate])) {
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
