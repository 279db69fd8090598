// The library's one way to TinyXML: its classes brought into the namespace
// MorvexLibrary, plus GetTextSafe. Nothing else includes tinyxml.h.
#pragma once

#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <tinyxml.h>

#include <string>

namespace MorvexLibrary {

using ::TiXmlAttribute;
using ::TiXmlBase;
using ::TiXmlComment;
using ::TiXmlDeclaration;
using ::TiXmlDocument;
using ::TiXmlElement;
using ::TiXmlEncoding;
using ::TiXmlHandle;
using ::TiXmlNode;
using ::TiXmlPrinter;
using ::TiXmlText;
using ::TiXmlUnknown;
using ::TiXmlVisitor;

// The element's text, or "" when it has none (its first child is not text)
// or when there is no element.
const char* GetTextSafe(const TiXmlElement* element);

// Whether the elements of `xml` nest at most `maxDepth` deep, self-closed
// ones included, read with TinyXML's own tokenizer up to where its parse of
// the text would end. TinyXML parses and frees each level by recursion, so
// ParseXml checks text from outside so before it parses it.
bool XmlNestingWithin(const std::string& xml, unsigned int maxDepth);

// Parses text from outside into `doc`, the one way every such text is
// parsed: false, with `doc` left alone, when its elements nest deeper than
// `maxDepth`; else true, and `doc` tells whether the parse failed. TinyXML
// takes a character's whole length from its lead byte, past the end of the
// text if need be, so it is handed the text without an unfinished last
// character and with NULs behind it.
bool ParseXml(TiXmlDocument& doc, const std::string& text, unsigned int maxDepth,
              TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

}  // namespace MorvexLibrary
