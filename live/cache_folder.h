// Emptying a player's document cache folder, for every live player: the
// folder is an application setting, so only an absolute folder that the
// path check accepts is emptied, never the root or a symlink.
#pragma once

#include <string>

// Appends '/' to folder when it lacks one, then removes every file and
// subfolder inside it (the folder stays). false, with nothing removed, for
// a name that is empty, relative or unsafe, or a folder that is a symlink
// or missing.
bool EmptyCacheFolder(std::string& folder);
