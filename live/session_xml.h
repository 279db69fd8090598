// Parsing of the XML texts a live session sends (ems messages, rosters,
// question histories, data-message values).
#pragma once

#include <string>

#include "base/types.h"
#include "base/xml.h"

// The first top-level element of that name in `xml`, parsed into `doc`, or
// null. Session messages are flat; anything nested deeper than TinyXML's
// recursion can bear is refused before parsing.
const MorvexLibrary::TiXmlElement* FirstSessionElement(MorvexLibrary::TiXmlDocument& doc, const std::string& xml,
                                                       const char* name);

// A number read from its leading decimal digits (0 when there are none).
LONGLONG SessionNumber64(const std::string& text);
DWORD SessionNumber32(const std::string& text);

// The element printed in TinyXML's stream form (no indentation, no line
// breaks), its own tag included.
std::string StreamPrinted(const MorvexLibrary::TiXmlElement* element);

// A value for an attribute of an XML text we send: the five special
// characters escaped.
std::string XmlEscaped(const std::string& value);
// A text for a CDATA section: each "]]>" split over two sections, so the
// text arrives unchanged.
std::string CdataSafe(const std::string& text);
