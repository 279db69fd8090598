// The document cache folder a live player writes page files into. It comes
// from the application, and the player empties it when it starts, so only a
// folder that is plainly its own is ever emptied.
#pragma once

#include <string>

#include "base/types.h"

// The folder ending in "/", or "" for no cache (an empty name never becomes
// the root).
std::string DocCacheFolder(const std::string& given);

// Removes the files and subfolders of folder (as DocCacheFolder gave it),
// keeping the folder. Does nothing unless it is absolute, not the root, not
// a symlink and has no ".." component; FALSE then.
BOOL EmptyDocCacheFolder(const std::string& folder);
