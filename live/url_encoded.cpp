/*
 * UrlEncoded relies on the shared encoder, while UrlSafe and UrlPathSafe both run Escaped with
 * different sets of extra characters.
 */
#include "live/url_encoded.h"

#include <cstring>

#include "base/util_api.h"

namespace {

std::string Escaped(const std::string& value, const char* alsoEscaped)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // The first test also catches a zero byte, which strchr would otherwise match as the set's
        // terminator.
        const bool escape = byte <= 0x20 || byte >= 0x7F || std::strchr(alsoEscaped, c) != nullptr;
        if (!escape) {
            out += c;
            continue;
        }
        out += '%';
        // High half first: '&' is 0x26 and becomes %26.
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

}  // namespace

std::string UrlEncoded(const std::string& value)
{
    std::string out;
    if (!value.empty())
        CUtilAPI::URLEncode(reinterpret_cast<const BYTE*>(value.data()), static_cast<unsigned int>(value.size()),
                            out);
    return out;
}

std::string UrlSafe(const std::string& value)
{
    return Escaped(value, "&#%+");
}

std::string UrlPathSafe(const std::string& value)
{
    return Escaped(value, "&#%+/?");
}
