// The version number of a printed first line.
#pragma once

#include <string>

#include "http/http_header_mgr.h"

// Appends "1.0" or "1.1"; any other version is a caller's fault and prints nothing.
void AppendHttpVersion(std::string& out, CHttpVersion version);
