// Reads an attribute of a session message element as text.
#pragma once

#include <string>

#include "base/types.h"
#include "base/xml.h"

// The attribute's value; "" when the element lacks it.
std::string GetTiXmlAttr(const MorvexLibrary::TiXmlElement* element, const char* name);
// The attribute's leading decimal number (a sign allowed), 0 when it has
// none; beyond the 64-bit range it saturates.
LONGLONG GetTiXmlNumber(const MorvexLibrary::TiXmlElement* element, const char* name);
