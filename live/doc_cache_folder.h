// The live players' document cache folder: the pages of the session before
// are removed when a player starts. A folder the application named wrongly
// must never cost it other files.
#pragma once

#include <string>

// Ends folder with "/" (an empty name stays empty) and removes every file
// under it, keeping the folder; only an absolute folder that passes the
// path safety check is emptied.
void EmptyDocCacheFolder(std::string& folder);
