// Appends records to one raw-log file: each record is its length as 4
// little-endian bytes followed by that many bytes. The file is truncated at
// construction and closed with the writer. One thread at a time (the raw-log
// manager's lock).
#pragma once

#include <string>

#include "base/kv_file.h"
#include "base/smart_pointer.h"

class CRawLogWriter
{
public:
    // The largest record a raw-log file holds: the reader allocates a
    // record's stated length before it reads it.
    static constexpr unsigned int kMaxRecordLength = 64 * 1024 * 1024;

    // Without a file (the open failed) every write fails.
    explicit CRawLogWriter(const std::string& path);
    CRawLogWriter(const CRawLogWriter&) = delete;
    CRawLogWriter& operator=(const CRawLogWriter&) = delete;

    int Write(const unsigned char* data, unsigned int length);

private:
    CSmartPointer<IKVFile> m_file;
};
