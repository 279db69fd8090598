// The library's one way to TinyXML: its classes brought into the namespace
// MorvexLibrary, plus GetTextSafe. Nothing else includes tinyxml.h.
#pragma once

#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <tinyxml.h>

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

}  // namespace MorvexLibrary
