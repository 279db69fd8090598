// The list of file names a folder download still has to fetch, as kept in
// its ".downloadinfo.lst":
//
//   downloadinfo-list = *entry
//   entry             = length:16LE *OCTET   ; length < 32767, no terminator
//
// A name too long for an entry ends the encoding (the names before it stay).
#pragma once

#include <list>
#include <string>

std::string EncodeDownloadInfoList(const std::list<std::string>& names);
// Appends the decoded names to `names`; false when the data ends inside an
// entry (the names before it are kept).
bool DecodeDownloadInfoList(const std::string& data, std::list<std::string>& names);
