// Checks a name that came from outside (a server, an index file, a URL)
// before it is joined to a folder and used as a path, and makes the
// folders such a name holds.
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

// TRUE for a safe relative name that a file inside `folder` can have: no
// level of the joined path longer than NAME_MAX bytes, and the whole
// shorter than PATH_MAX.
BOOL IsSafeNameIn(const std::string& folder, const std::string& name);

// Makes the folders a safe relative name holds inside `folder`: for
// "hls/deck/7_2.png", <folder>/hls and <folder>/hls/deck; the folder's own
// missing levels too, for it is the caller's. A level of the name that is
// there already must be a folder, not a link: nothing the name makes or
// reaches lies outside the folder. The whole name is checked first
// (IsSafeNameIn), so a name refused makes no folder. FALSE, errno telling
// why, for a name that is not safe (EINVAL) or too long (ENAMETOOLONG), or
// a level that cannot be made.
BOOL MakeFoldersOf(const std::string& folder, const std::string& name);
