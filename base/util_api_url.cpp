// URL form encoding and query parameters.
#include "base/util_api.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(BYTE c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

// Both letter cases are accepted, though URLEncode writes upper case. The -1 lets URLDecode tell a
// real escape from a bare '%'.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

int CUtilAPI::URLEncode(const BYTE* data, unsigned int len, std::string& out)
{
    if (!data || len == 0)
        return RV_ERROR_FAILURE;

    // The leading run that needs no escaping is measured first, so it can be copied as one block.
    unsigned int plain = 0;
    while (plain < len && IsUnreserved(data[plain]))
        ++plain;
    if (plain == len) {
        out.append(reinterpret_cast<const char*>(data), len);
        return RV_OK;
    }

    std::string encoded(reinterpret_cast<const char*>(data), plain);
    // At worst every byte becomes three characters; the cast widens the length before it is
    // multiplied.
    encoded.reserve(size_t(len) * 3);
    for (unsigned int i = plain; i < len; ++i) {
        const BYTE c = data[i];
        if (IsUnreserved(c)) {
            encoded += char(c);
        } else if (c == ' ') {
            // A literal '+' is not unreserved and goes out as "%2B", so URLDecode can read each
            // '+' as a space.
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHexDigits[c >> 4];
            encoded += kHexDigits[c & 0x0f];
        }
    }
    out.swap(encoded);
    return RV_OK;
}

int CUtilAPI::URLDecode(const char* text, std::string& out)
{
    if (!text)
        return RV_ERROR_INVALID_ARG;

    std::string decoded;
    for (const char* p = text; *p; ++p) {
        if (*p == '+') {
            decoded += ' ';
        } else if (*p != '%') {
            decoded += *p;
        } else if (!p[1] || !p[2]) {
            break;  // a cut-off escape at the end is dropped
        } else if (HexValue(p[1]) < 0 || HexValue(p[2]) < 0) {
            decoded += '%';  // not an escape: kept as it stands
        } else {
            // "%2F" gives 2 << 4 | 15 = 47, which is '/'. The two digits are stepped over here and
            // the '%' by the loop.
            decoded += char(HexValue(p[1]) << 4 | HexValue(p[2]));
            p += 2;
        }
    }
    out.swap(decoded);
    return RV_OK;
}

int CUtilAPI::GetURLParameter(const std::string& url, const std::string& name, std::string& value)
{
    const std::string key = name + "=";
    size_t pos = url.find(key);
    while (pos != std::string::npos) {
        // A hit counts only where a parameter can begin. For "id" in "uid=5&id=7" the hit at 1
        // follows 'u' and is passed over; the one at 6 follows '&' and yields "7".
        const char before = pos ? url[pos - 1] : '\0';
        if (pos == 0 || before == '&' || before == '?' || before == '/')
            break;
        pos = url.find(key, pos + 1);
    }
    if (pos == std::string::npos)
        return RV_ERROR_NOT_FOUND;

    const size_t start = pos + key.size();
    if (start < url.size()) {
        const size_t end = url.find('&', start);
        value = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return RV_OK;
}
