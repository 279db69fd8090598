// The library's one way to cJSON, whose type is also reachable as
// MorvexLibrary::cJSON beside the XML classes of base/xml.h.
#pragma once

#include <cjson/cJSON.h>

namespace MorvexLibrary {

using ::cJSON;

}  // namespace MorvexLibrary
