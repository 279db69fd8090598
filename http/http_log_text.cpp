/*
 * Prepares text for the log by masking and shortening it. Both public functions pass queries
 * through MaskQueries; one also hides what precedes the host in an address, the other first looks
 * for a field whose whole value must go.
 */
#include "http/http_log_text.h"

#include <strings.h>

#include "base/trim_string.h"

namespace {

constexpr size_t kLogLineMax = 160;
constexpr char kMask[] = "***";

// Replaces every query (from '?' to the next blank) by "?***".
std::string MaskQueries(const std::string& text)
{
    std::string out;
    size_t from = 0;
    // "GET /a?k=1 HTTP/1.1" becomes "GET /a?*** HTTP/1.1".
    for (size_t query = text.find('?'); query != std::string::npos; query = text.find('?', from)) {
        out.append(text, from, query + 1 - from);
        out += kMask;
        from = text.find(' ', query);
        if (from == std::string::npos) {
            return out;
        }
    }
    return out + text.substr(from);
}

bool CarriesSecret(std::string name)
{
    TrimString(CIsSpace(), name);
    for (const char* field : {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"}) {
        if (strcasecmp(name.c_str(), field) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string AddressForLog(const std::string& address)
{
    std::string text = MaskQueries(address);
    const size_t scheme = text.find("://");
    const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = text.substr(0, text.find_first_of("/?", hostStart)).rfind('@');
    if (at != std::string::npos && at >= hostStart) {
        text.replace(hostStart, at - hostStart, kMask);
    }
    return text;
}

std::string HttpTextForLog(const std::string& text)
{
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    const size_t colon = line.find(':');
    if (colon != std::string::npos && CarriesSecret(line.substr(0, colon))) {
        return line.substr(0, colon + 1) + " " + kMask;
    }
    line = MaskQueries(line);
    if (line.size() > kLogLineMax) {
        line.resize(kLogLineMax);
        line += "...";
    }
    return line;
}
