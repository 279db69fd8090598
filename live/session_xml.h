// Parsing of the XML texts a live session sends (ems messages, rosters,
// question histories, data-message values).
#pragma once

#include <string>

#include "base/types.h"
#include "base/xml.h"
#include "live/live_session_records.h"
#include "live/live_xml_text.h"

// The first top-level element of that name in `xml`, parsed into `doc`, or
// null. Session messages are flat; anything nested deeper than TinyXML's
// recursion can bear is refused before parsing.
const MorvexLibrary::TiXmlElement* FirstSessionElement(MorvexLibrary::TiXmlDocument& doc, const std::string& xml,
                                                       const char* name);

// A number read from its leading decimal digits (0 when there are none).
DWORD SessionNumber32(const std::string& text);

// The element printed in TinyXML's stream form (no indentation, no line
// breaks), its own tag included.
std::string StreamPrinted(const MorvexLibrary::TiXmlElement* element);

// The element printed with TinyXML's standard settings (four blanks of
// indentation, a line break after each element); empty for none.
std::string Printed(const MorvexLibrary::TiXmlElement* element);

// A user record made from a roster or user entry, stamped with the tick
// now; result 10011 (unknown user) when it has no name, role or
// application data.
CUserInfo SessionUserInfo(LONGLONG userId, const std::string& name, const std::string& role,
                          const std::string& appData);
