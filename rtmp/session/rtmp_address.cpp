/*
 * Splits an RTMP address by searching for its delimiters; the credentials are cut out first, so
 * host and application are read from the address without them.
 */
#include "rtmp/session/rtmp_address.h"

CRtmpAddress CRtmpAddress::Parse(const std::string& url)
{
    CRtmpAddress address;
    address.m_strTcUrl = url;
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    // Credentials end at an '@' before the path; one in the query (an
    // e-mail address as user name) belongs to the query.
    const size_t hostEnd = url.find_first_of("/?", start);
    // The clipped copy keeps the front of url, so the position found is valid in url too.
    const size_t at = url.substr(0, hostEnd).find('@', start);
    if (at != std::string::npos) {
        const std::string credentials = url.substr(start, at - start);
        // The first colon splits, so a password may contain more of them. Credentials without a
        // colon are removed but not stored.
        const size_t colon = credentials.find(':');
        if (colon != std::string::npos) {
            address.m_strUser = credentials.substr(0, colon);
            address.m_strPassword = credentials.substr(colon + 1);
        }
        address.m_strTcUrl.erase(start, at + 1 - start);
    }
    const std::string& tcUrl = address.m_strTcUrl;
    const size_t slash = tcUrl.find('/', start);
    address.m_strHost = tcUrl.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (slash != std::string::npos) {
        address.m_strApp = tcUrl.substr(slash + 1);
    }
    return address;
}
