#include "base/xml.h"

#include <string>

namespace MorvexLibrary {

namespace {

// Position just past the next `end` from `pos`, npos when there is none.
size_t SkipPast(const std::string& xml, size_t pos, const char* end)
{
    const size_t found = xml.find(end, pos);
    return found == std::string::npos ? found : found + std::char_traits<char>::length(end);
}

// End of the tag opened at `pos`: its '>' outside quoted attribute values, or
// npos.
size_t TagEnd(const std::string& xml, size_t pos)
{
    char quote = 0;
    for (size_t i = pos + 1; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

bool XmlNestingWithin(const std::string& xml, unsigned int maxDepth)
{
    unsigned int depth = 0;
    size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        const char next = pos + 1 < xml.size() ? xml[pos + 1] : '\0';
        if (xml.compare(pos, 4, "<!--") == 0) {
            pos = SkipPast(xml, pos + 4, "-->");
        } else if (xml.compare(pos, 9, "<![CDATA[") == 0) {
            pos = SkipPast(xml, pos + 9, "]]>");
        } else if (next == '!' || next == '?') {
            pos = SkipPast(xml, pos + 2, ">");
        } else if (next == '/') {
            depth -= depth > 0 ? 1 : 0;
            pos += 2;
        } else {
            const size_t end = TagEnd(xml, pos);
            if (end == std::string::npos || xml[end - 1] != '/') {
                if (++depth > maxDepth) {
                    return false;
                }
            }
            pos = end;
        }
    }
    return true;
}

const char* GetTextSafe(const TiXmlElement* element)
{
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}

}  // namespace MorvexLibrary
