// A URI reference (a whole address, "//host/path", "/path", "path", "?query"
// or "../path") made whole against the address it was given by, as a
// browser does with a redirect's Location (RFC 3986, section 5.2).
#pragma once

#include <string>

// The address `reference` names when read at `base`, a whole address
// ("scheme://host/path?query"). The fragment is dropped, and "." and ".."
// segments are taken out. Empty when base has no scheme, which nothing can
// be resolved against.
std::string ResolveUrlReference(const std::string& base, const std::string& reference);
