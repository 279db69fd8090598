// Writes a downloaded file in one go.
#pragma once

#include <string>

// All of data to path ("wb"); false, with an error line naming what, when
// the file cannot be opened or fully written.
bool WriteWholeFile(const std::string& path, const std::string& data, const char* what);
