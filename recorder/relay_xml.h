// Parsing of the XML the relay client receives from the service.
#pragma once

#include <string>

#include "base/xml.h"

// Parses text from outside into doc, once its nesting is known to be
// shallow enough for TinyXML's recursion; false when refused.
bool ParseRelayXml(MorvexLibrary::TiXmlDocument& doc, const std::string& text);
