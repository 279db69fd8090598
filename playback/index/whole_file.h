// Reads a whole file of a recording (an index, a side file, a page) into
// memory through a plain file object.
#pragma once

#include <string>

#include "base/types.h"

// 0 and the content (empty for an empty file); 10017 when the path is not a
// regular file that opens for reading; 10005 without a file object; 10015
// for a short read (logged).
int ReadWholeFile(const std::string& path, std::string& content);
