// Reads a raw-log file back record by record (see CRawLogWriter). Used by
// one caller at a time; it has no lock.
#pragma once

#include <string>

#include "base/kv_file.h"
#include "base/smart_pointer.h"

class CDataPackage;

class CRawLogReader
{
public:
    CRawLogReader() = default;
    CRawLogReader(const CRawLogReader&) = delete;
    CRawLogReader& operator=(const CRawLogReader&) = delete;

    // 0 once the file is open.
    int Init(const std::string& path);
    // The next record as a heap package the caller ends with DestroyPackage;
    // 10001 at the end of the file, at a zero or oversized length, or at a
    // record cut short.
    int GetNextData(CDataPackage*& package);

private:
    CSmartPointer<IKVFile> m_file;
};
