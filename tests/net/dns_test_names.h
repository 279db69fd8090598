// Host names the DNS tests may look up without reaching any network.
#pragma once

#include <string>

inline const std::string kLocalName = "localhost";

// A label longer than 63 characters: the resolver refuses the name before
// any query leaves the host, so the lookup fails at once.
inline const std::string kUnresolvableName = std::string(64, 'x') + ".invalid";
