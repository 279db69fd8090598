// Reads an attribute of a session message element as text.
#pragma once

#include <string>

#include "base/xml.h"

// The attribute's value; "" when the element lacks it.
std::string GetTiXmlAttr(const MorvexLibrary::TiXmlElement* element, const char* name);
