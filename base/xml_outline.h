// Whether bytes are an XML document at all, looked at in one pass and
// without building a tree: a side file can be megabytes, and the question
// is only whether a server's answer may be one (a portal's HTML page that
// a network answers in place of any file is, as a rule, not well formed).
//
//   document = [BOM] *misc [doctype *misc] element *misc
//   misc     = comment / PI / white space
//   element  = "<" name *(S attribute) [S] ("/>" / ">" content "</" name [S] ">")
//   content  = *(text / element / comment / PI / CDATA)
//
// Names are taken loosely (any byte from 0x80 on is a name byte), entity
// references and attribute names are not checked, an attribute's value may
// lack its quotes, and nesting deeper than kMaxDepth is refused: what a
// lenient parser reads from a real file passes.
#pragma once

#include <cstddef>
#include <string>

namespace XmlOutline {

constexpr size_t kMaxDepth = 256;

// True when the bytes hold one well-formed root element, closed, with only
// a prolog before it and comments, processing instructions and white space
// after it; rootName (when given) then holds the root element's name.
bool WellFormedXmlRoot(const char* data, size_t size, std::string* rootName = nullptr);

inline bool WellFormedXmlRoot(const std::string& bytes, std::string* rootName = nullptr)
{
    return WellFormedXmlRoot(bytes.data(), bytes.size(), rootName);
}

}  // namespace XmlOutline
