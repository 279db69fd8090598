/*
 * Turns the null that Attribute gives for a missing attribute into an empty string or 0; element
 * itself must not be null.
 */
#include "live/tixml_attr.h"

#include <cstdlib>

std::string GetTiXmlAttr(const MorvexLibrary::TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : std::string();
}

LONGLONG GetTiXmlNumber(const MorvexLibrary::TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? std::strtoll(value, nullptr, 10) : 0;
}
