// Values placed into a URL.
#pragma once

#include <string>

// Form-encoded: everything but letters, digits and "*-._" escaped, a blank
// as "+"; empty for empty.
std::string UrlEncoded(const std::string& value);

// A query value as the service stores it (a host with its port, an id, a
// name), with only the bytes that cannot stand in a query value escaped:
// blank, '&', '#', '%', '+', control characters and non-ASCII bytes.
std::string UrlSafe(const std::string& value);

// A path segment: as UrlSafe, and '/' and '?' escaped too.
std::string UrlPathSafe(const std::string& value);
