// Whole files of the HLS reader's cache folder. A file is written under a
// ".tmp" name and renamed once whole, so a reader never finds half a file
// under its final name; an empty file counts as missing.
#pragma once

#include <string>

#include "base/types.h"

// TRUE when the path names a file that opens and is not empty.
BOOL IsFileCached(const std::string& strPath);
// 0 and the bytes (an empty name leaves data alone); 10001 when the file
// cannot be read whole.
int GetFileData(const std::string& strFile, std::string& strData);
// 0 once the bytes are under strFile; 10008 for no name or no bytes (an empty
// body is not a file); 10001 when the file cannot be written.
int SaveFileData(const std::string& strFile, const std::string& strData);
// Makes the folder and every missing level above it.
void CreateDirectory(const std::string& strDir);
