// Raw logs: records of raw bytes of one caller-chosen kind (the "type")
// kept in day files under the run folder's "rawlogs" folder, one file per
// type, process and day, and read back record by record. A record is its
// length as 4 little-endian bytes followed by that many bytes.
#pragma once

#include <string>

class CDataPackage;

class CRawLog
{
public:
    // `type` becomes part of a file name: the caller's own constant, never
    // text from outside.
    static int WriteRawLog(const char* type, const unsigned char* data, unsigned int length);
    static int WriteRawLog(const char* type, const std::string& data);
    static int WriteRawLog(const char* type, CDataPackage& data);

    // An opaque reader over the file, ended with Destroy; null when the file
    // cannot be opened.
    static void* Init(const std::string& path);
    // See CRawLogReader::GetNextData.
    static int GetNextPackage(void* handle, CDataPackage*& package);
    static void Destroy(void* handle);
};
