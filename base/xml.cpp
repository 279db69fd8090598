#include "base/xml.h"

namespace MorvexLibrary {

const char* GetTextSafe(const TiXmlElement* element)
{
    const char* text = element != nullptr ? element->GetText() : nullptr;
    return text != nullptr ? text : "";
}

}  // namespace MorvexLibrary
