// The live players' document cache folder: the pages of the session before
// are removed when a player starts. The folder is an application setting,
// and one named wrongly must never cost it other files.
#pragma once

#include <string>

// Ends folder with "/" (an empty name stays empty: no cache), then removes
// every file and subfolder inside it, keeping the folder. false, with
// nothing removed, for a name that is empty, relative or unsafe, or a
// folder that is a symlink or missing.
bool EmptyDocCacheFolder(std::string& folder);
