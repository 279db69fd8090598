// A whole file in one go: read into memory through a plain file object (a
// recording's index, a side file, a page), or written from memory (a
// downloaded file).
#pragma once

#include <string>

#include "base/types.h"

// 0 and the content (empty for an empty file); 10017 when the path is not a
// regular file that opens for reading; 10005 without a file object; 10015
// for a short read (logged).
int ReadWholeFile(const std::string& path, std::string& content);

// All of data to path ("wb"); false, with an error line naming what, when
// the file cannot be opened or fully written.
bool WriteWholeFile(const std::string& path, const std::string& data, const char* what);
