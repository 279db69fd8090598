#include "live/tixml_attr.h"

std::string GetTiXmlAttr(const MorvexLibrary::TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : std::string();
}
