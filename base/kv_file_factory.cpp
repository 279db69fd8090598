/*
 * Turns a type constant into a newly allocated file object; a value outside the enum matches no
 * case and reaches the null return.
 */
#include "base/kv_file_factory.h"

#include "base/kv_buffer_file.h"
#include "base/kv_file_memory.h"
#include "base/kv_file_simple.h"

IKVFile* CKVFileFactory::CreateKVFile(KV_FILE_TYPE type)
{
    switch (type) {
        case KV_FILE_SIMPLE:
            return new CKVFileSimple();
        case KV_FILE_BUFFER:
            return new CKVBufferFile();
        case KV_FILE_MEMORY:
            return new CKVFileMemory();
    }
    return nullptr;
}
