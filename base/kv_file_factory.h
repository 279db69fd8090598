// Makes the file objects behind IKVFile.
#pragma once

#include "base/kv_file.h"

class CKVFileFactory
{
public:
    enum KV_FILE_TYPE {
        KV_FILE_SIMPLE = 0,  // a stdio stream
        KV_FILE_BUFFER = 1,  // a 64 KiB buffer in front of a stdio stream
        KV_FILE_MEMORY = 2,  // a string in memory
    };

    // A new object with no reference yet (hold it in a CSmartPointer), or
    // null for an unknown type.
    static IKVFile* CreateKVFile(KV_FILE_TYPE type);
};
