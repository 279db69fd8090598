// Whole files of the HLS reader's cache folder. A file is written under a
// ".tmp" name and renamed once whole, so a reader never finds half a file
// under its final name; an empty file counts as missing. Reading is
// GetFileData of playback/cache/file_data.h. A namespace of their own: the
// record XML's SaveFileData of file_data.h neither makes folders nor refuses
// an empty body.
#pragma once

#include <string>

#include "base/types.h"

namespace HlsCacheFile {

// TRUE when the path names a file that opens and is not empty.
BOOL IsFileCached(const std::string& strPath);
// 0 once the bytes are under strFolder + strName, the folders the name
// holds made; 10008 for a name that is not safe or no bytes (an empty body
// is not a file); 10001 when the file cannot be written.
int SaveFileData(const std::string& strFolder, const std::string& strName, const std::string& strData);

}  // namespace HlsCacheFile
