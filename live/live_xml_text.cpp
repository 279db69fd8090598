/*
 * Converts text on its way into and out of session messages.
 */
#include "live/live_xml_text.h"

#include <cstdlib>

#include "base/util_api.h"

LONGLONG LiveXmlNumber(const std::string& text)
{
    // Numbers beyond 64 bits clamp to the nearest limit.
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    CUtilAPI::XMLSCEncode(text, out);
    return out;
}

std::string CdataSafe(const std::string& text)
{
    static const std::string kEnd = "]]>";
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(kEnd); at != std::string::npos; at = text.find(kEnd, from)) {
        out.append(text, from, at - from);
        // For "a]]>b" the first section ends up holding "a]]" and the second ">b".
        out += "]]]]><![CDATA[>";
        from = at + kEnd.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}
