// The tries of one file of the HLS road that keeps failing: the CDNs that
// failed it, so that one that has not is asked next (at once), and the
// pace at which it is asked again once every CDN has. It is given up once
// it failed as often as the pace allows and on every CDN. One per file
// (or per request, for the file it fetches), on the reader's thread.
#pragma once

#include <string>
#include <vector>

#include "base/retry_pace.h"
#include "base/types.h"

class CHlsFileTries
{
public:
    explicit CHlsFileTries(size_t cdns) : m_failedBy(cdns, false) {}

    // A try of the file starts; another file than the last one starts afresh.
    void Asking(const std::string& strName);
    const std::string& Name() const { return m_strName; }
    // The try from the CDN failed with the code: the wait before the next
    // one, none while a CDN is left that has not failed it.
    CTimeValueWrapper Failed(DWORD dwCdn, int nCode);
    // The code of the last failure.
    int Code() const { return m_nCode; }
    int Failures() const { return m_pace.Failures(); }
    // Failed as often as the pace allows, and on every CDN.
    bool Spent() const;
    // Which CDNs failed it, by index.
    const std::vector<bool>& FailedBy() const { return m_failedBy; }
    // Bytes came, or play needs the file anew: none failed.
    void Restart();

private:
    std::string m_strName;
    CRetryPace m_pace;
    std::vector<bool> m_failedBy;
    int m_nCode = RV_OK;
};
