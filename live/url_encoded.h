// A value for a URL query or path: form-encoded, empty for empty.
#pragma once

#include <string>

std::string UrlEncoded(const std::string& value);
