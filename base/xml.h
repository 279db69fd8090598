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
// xml.c_str() would end. TinyXML parses and frees each level by recursion,
// so text from outside is checked with this before it is parsed.
bool XmlNestingWithin(const std::string& xml, unsigned int maxDepth);

}  // namespace MorvexLibrary
