#include "base/xml.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace MorvexLibrary {

namespace {

// Walks a text the way TiXmlDocument::Parse does, through TinyXML's own
// readers for every item but elements: those it counts instead of recursing
// into, so both agree on where every tag, quote and comment begins and ends.
// Derived only to reach the parser's protected helpers; never made.
class CNestingScan : private TiXmlBase
{
public:
    static bool Within(const char* p, unsigned int maxDepth, TiXmlEncoding encoding);

private:
    // Past the start tag at `p` ("<name attr=value ... >" or ".../>"), or
    // null where the parser fails. `closed` tells a self-closed tag.
    static const char* ReadStartTag(const char* p, TiXmlEncoding encoding, std::string& name, bool& closed);
    // Past the declaration, comment, CDATA or unknown item at `p`, or null.
    static const char* ReadOtherItem(const char* p, TiXmlEncoding& encoding, bool topLevel);
};

bool CNestingScan::Within(const char* p, unsigned int maxDepth, TiXmlEncoding encoding)
{
    // Without an encoding given, a byte-order mark makes the parser read
    // UTF-8 from the start.
    if (encoding == TIXML_ENCODING_UNKNOWN && strncmp(p, "\xEF\xBB\xBF", 3) == 0) {
        encoding = TIXML_ENCODING_UTF8;
    }
    // The end tags of the open elements, innermost last.
    std::vector<std::string> endTags;
    p = SkipWhiteSpace(p, encoding);
    while (p != nullptr && *p != '\0') {
        if (*p != '<') {
            if (endTags.empty()) {
                return true;  // text outside the elements ends the parse
            }
            p = TiXmlText("").Parse(p, nullptr, encoding);
        } else if (!endTags.empty() && StringEqual(p, "</", false, encoding)) {
            const std::string& endTag = endTags.back();
            if (!StringEqual(p, endTag.c_str(), false, encoding)) {
                return true;  // an end tag of another element fails the parse
            }
            p = SkipWhiteSpace(p + endTag.size(), encoding);
            if (p == nullptr || *p != '>') {
                return true;
            }
            ++p;
            endTags.pop_back();
        } else if (IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_') {
            if (endTags.size() >= maxDepth) {
                return false;
            }
            std::string name;
            bool closed = false;
            p = ReadStartTag(p, encoding, name, closed);
            if (p != nullptr && !closed) {
                endTags.push_back("</" + name);
            }
        } else {
            p = ReadOtherItem(p, encoding, endTags.empty());
        }
        if (p != nullptr) {
            p = SkipWhiteSpace(p, encoding);
        }
    }
    return true;
}

const char* CNestingScan::ReadStartTag(const char* p, TiXmlEncoding encoding, std::string& name, bool& closed)
{
    p = ReadName(SkipWhiteSpace(p + 1, encoding), &name, encoding);
    std::set<std::string> attributes;
    while (p != nullptr && *p != '\0') {
        p = SkipWhiteSpace(p, encoding);
        if (p == nullptr || *p == '\0') {
            return nullptr;
        }
        if (*p == '>') {
            return p + 1;
        }
        if (*p == '/') {
            closed = true;
            return p[1] == '>' ? p + 2 : nullptr;
        }
        TiXmlAttribute attribute;
        p = attribute.Parse(p, nullptr, encoding);
        // The parser fails on an attribute named twice as on a malformed one.
        if (p == nullptr || *p == '\0' || !attributes.insert(attribute.NameTStr()).second) {
            return nullptr;
        }
    }
    return nullptr;
}

const char* CNestingScan::ReadOtherItem(const char* p, TiXmlEncoding& encoding, bool topLevel)
{
    if (StringEqual(p, "<?xml", true, encoding)) {
        TiXmlDeclaration declaration;
        p = declaration.Parse(p, nullptr, encoding);
        // Only the document's own declarations choose how later text is read.
        if (topLevel && encoding == TIXML_ENCODING_UNKNOWN) {
            const char* named = declaration.Encoding();
            const bool utf8 = *named == '\0' || StringEqual(named, "UTF-8", true, TIXML_ENCODING_UNKNOWN)
                || StringEqual(named, "UTF8", true, TIXML_ENCODING_UNKNOWN);
            encoding = utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY;
        }
        return p;
    }
    if (StringEqual(p, "<!--", false, encoding)) {
        return TiXmlComment().Parse(p, nullptr, encoding);
    }
    if (StringEqual(p, "<![CDATA[", false, encoding)) {
        return TiXmlText("").Parse(p, nullptr, encoding);
    }
    return TiXmlUnknown().Parse(p, nullptr, encoding);
}

// A lead byte claims at most this many bytes after itself.
constexpr size_t kLongestTail = 3;

// The text as the parser may read it: a last character shorter than its
// lead byte claims (by TinyXML's own table) is dropped, and NULs follow, so
// whatever a lead byte makes the parser step over stays inside the copy.
std::string ParserText(const std::string& text)
{
    size_t end = text.size();
    for (size_t back = 1; back <= kLongestTail + 1 && back <= text.size(); ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            if (static_cast<size_t>(TiXmlBase::utf8ByteTable[byte]) > back) {
                end -= back;
            }
            break;
        }
    }
    std::string copy(text, 0, end);
    copy.append(kLongestTail, '\0');
    return copy;
}

}  // namespace

bool XmlNestingWithin(const std::string& xml, unsigned int maxDepth)
{
    return CNestingScan::Within(ParserText(xml).c_str(), maxDepth, TIXML_DEFAULT_ENCODING);
}

bool ParseXml(TiXmlDocument& doc, const std::string& text, unsigned int maxDepth, TiXmlEncoding encoding)
{
    const std::string safe = ParserText(text);
    if (!CNestingScan::Within(safe.c_str(), maxDepth, encoding)) {
        return false;
    }
    doc.Parse(safe.c_str(), nullptr, encoding);
    return true;
}

const char* GetTextSafe(const TiXmlElement* element)
{
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}

}  // namespace MorvexLibrary
