// Checks a name that came from outside (a server, an index file, a URL)
// before it is joined to a folder and used as a path.
#pragma once

#include <string>

#include "base/types.h"

// TRUE for a non-empty relative name that stays inside the folder it is
// joined to: no leading '/', no ".." component, no backslash and no control
// character.
BOOL IsSafeRelativePath(const std::string& name);

// TRUE for a folder given by a caller to write into, absolute or relative:
// the same rules, except that it may start with '/'; the root alone is
// refused.
BOOL IsSafeFolderPath(const std::string& path);
