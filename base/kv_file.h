// File access through reference-counted objects whose operations mirror
// libc's stdio calls. An object is used by one thread at a time and lives
// until its last reference goes; make one with CKVFileFactory::CreateKVFile.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/reference_control.h"
#include "base/types.h"

class IKVFile : public IReferenceControl
{
public:
    // `flag` is a stdio mode string ("rb", "wb", "r+b", ...).
    virtual int fopen(const std::string& name, const std::string& flag) = 0;
    virtual int fclose() = 0;
    // `origin` 0 from the start, 1 from the current position, 2 from the end.
    virtual int fseek(long offset, int origin) = 0;
    virtual int fflush() = 0;
    virtual size_t fwrite(const BYTE* data, size_t len) = 0;
    virtual size_t fwrite(const std::string& data) = 0;
    virtual size_t fread(BYTE* data, size_t len) = 0;
    virtual off_t ftell() = 0;
    virtual BOOL fEof() = 0;
    // An exclusive POSIX record lock on the whole file (`lock` TRUE) or its
    // release; `wait` FALSE fails at once when another process holds it.
    virtual int Lock(BOOL lock, BOOL wait) = 0;
    virtual const std::string& GetFileName() = 0;
    virtual void SetBufferSize(int size) = 0;
};
