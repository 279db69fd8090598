// Service addresses the application hands in: the library speaks plain HTTP
// only, so a secure address is turned into its plain form.
#pragma once

#include <string>

// "https..." loses the "s" of its scheme and the first ":443/" becomes "/".
// True when the address was changed; any other address stays as it is.
bool ConvertHttpsToHttp(std::string& address);
// The same, as a copy.
std::string HttpFromHttps(std::string address);
