// The cheap look the online reader takes at a file before it plays it as an
// FLV part of a recording: its first bytes and its size, no more. A file
// found in the cache folder, or one a transfer brought, that fails it cannot
// be the part its record index names.
#pragma once

#include <string>

#include "base/types.h"

// The file at path begins as an FLV file (the signature and a whole header)
// and reaches past dwLastPos, where the record index places the part's last
// key frame or sound entry (0 when it places none).
bool CouldBeFlvPart(const std::string& path, DWORD dwLastPos);
