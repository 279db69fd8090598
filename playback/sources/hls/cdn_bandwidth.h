// The measured bandwidth of each CDN a recording is fetched from, shared by
// all requests of a reader (it is a property of the CDN), and the choice of
// the CDN a request uses next: an unmeasured one after the current first,
// else the fastest; never one that failed the file at hand while another
// has not.
#pragma once

#include <string>
#include <vector>

#include "base/types.h"

class CCdnBandwidth
{
public:
    static constexpr DWORD kNotMeasured = 0xFFFFFFFF;

    explicit CCdnBandwidth(size_t count) : m_vectorBpsURL(count, kNotMeasured) {}

    size_t Count() const { return m_vectorBpsURL.size(); }
    // kNotMeasured for an index out of range.
    DWORD Get(DWORD dwIndex) const;
    // The first measurement is taken as it is; later ones are averaged with
    // the stored figure. kNotMeasured changes nothing.
    void Set(DWORD dwIndex, DWORD dwBps);
    // The CDN to use after dwCurIndex; strBpsList gets the list as text,
    // "NULL," for an unmeasured CDN and "value " for a measured one.
    // failedBy marks the CDNs that failed the file at hand (none when
    // empty): they are passed over while one is left that did not.
    DWORD Select(DWORD dwCurIndex, std::string& strBpsList, const std::vector<bool>& failedBy = {}) const;
    // One entry as text: its value, or "NULL".
    std::string Text(DWORD dwIndex) const;

private:
    std::vector<DWORD> m_vectorBpsURL;
};
