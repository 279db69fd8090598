/*
 * Scans and builds strings from its arguments alone, keeping nothing between calls.
 * RecordXmlHeader cuts out a start tag of the form TagAttribute takes, and ServiceReportQuery
 * passes the user name through QueryValue. Where there is nothing to give, the result is an empty
 * string.
 */
#include "playback/player/offline_play_text.h"

#include "base/util_api.h"

std::string RecordXmlHeader(const std::string& xml)
{
    size_t at = 0;
    for (;;) {
        at = xml.find('<', at);
        // A '<' at the very end cannot be classified yet, so it counts as not arrived.
        if (at == std::string::npos || at + 1 >= xml.size()) {
            return std::string();
        }
        const char next = xml[at + 1];
        if (next == '?' || next == '!') {
            const char* end = xml.compare(at, 4, "<!--") == 0 ? "-->" : (next == '?' ? "?>" : ">");
            const size_t close = xml.find(end, at);
            if (close == std::string::npos) {
                return std::string();
            }
            // Resumes inside the terminator, which holds no '<' to be found by mistake.
            at = close + 1;
            continue;
        }
        break;
    }
    // '>' inside a quoted value does not end the tag.
    char quote = 0;
    for (size_t i = at + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            // Only the quote that opened the value closes it: in "it's" the apostrophe is skipped.
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return xml.substr(at, i + 1 - at);
        }
    }
    return std::string();
}

std::string TagAttribute(const std::string& tag, const std::string& name)
{
    std::string value;
    if (CUtilAPI::XMLGetAttribute(tag, name, value) != RV_OK) {
        // Drops whatever a failed lookup may have left.
        value.clear();
    }
    return value;
}

std::string QueryValue(const std::string& value)
{
    std::string out;
    if (!value.empty()) {
        CUtilAPI::URLEncode(reinterpret_cast<const BYTE*>(value.data()), static_cast<unsigned int>(value.size()), out);
    }
    return out;
}

std::string ServiceReportQuery(const std::string& albAddress, LONGLONG llSiteId, LONGLONG llUserId,
                               const std::string& userName)
{
    if (albAddress.empty()) {
        return std::string();
    }
    std::string query = albAddress;
    // back() needs the non-empty address checked above.
    if (query.back() != '/') {
        query += '/';
    }
    // The casts print a negative id as a large number: -1 gives 18446744073709551615.
    return query + "albcmd/vodreport?siteid=" + std::to_string(static_cast<unsigned long long>(llSiteId)) +
           "&userid=" + std::to_string(static_cast<unsigned long long>(llUserId)) +
           "&username=" + (userName.empty() ? std::string("null") : QueryValue(userName));
}
