#include "live/url_encoded.h"

#include "base/util_api.h"

std::string UrlEncoded(const std::string& value)
{
    std::string out;
    if (!value.empty())
        CUtilAPI::URLEncode(reinterpret_cast<const BYTE*>(value.data()), static_cast<unsigned int>(value.size()),
                            out);
    return out;
}
