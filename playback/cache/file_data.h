// Whole-file routines for a recording's record XML, and the string splitter
// the cache list is read with.
#pragma once

#include <string>
#include <vector>

// Writes through path + ".tmp" renamed into place, so a failure never
// leaves a half-written file under the name. Empty path or data: nothing
// is written, 0. Else 0 or 10001.
int SaveFileData(const std::string& strPath, const std::string& strData);
// 0 with the whole content (an empty path leaves strData alone), or 10001.
int GetFileData(const std::string& strPath, std::string& strData);
// The file exists, opens for reading and is not empty.
bool HasFileData(const std::string& strPath);
// The non-empty pieces of str between occurrences of ch.
std::vector<std::string> split(const std::string& str, char ch);
