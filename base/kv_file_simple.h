// A file over one stdio stream, with POSIX record locks.
#pragma once

#include <cstdio>

#include "base/kv_file.h"

// Owns its stream: the destructor closes it, so dropping the last reference also ends the file.
// The object can be opened again after fclose.
class CKVFileSimple : public IKVFile, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CKVFileSimple() = default;
    ~CKVFileSimple() override;

    // The counting itself lives in the CReferenceControlT base; these two overrides connect it to
    // the interface's virtual calls.
    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int fopen(const std::string& name, const std::string& flag) override;
    int fclose() override;
    int fseek(long offset, int origin) override;
    int fflush() override;
    size_t fwrite(const BYTE* data, size_t len) override;
    size_t fwrite(const std::string& data) override;
    size_t fread(BYTE* data, size_t len) override;
    off_t ftell() override;
    BOOL fEof() override;
    int Lock(BOOL lock, BOOL wait) override;
    const std::string& GetFileName() override { return m_fileName; }
    // Ignored; the stream keeps stdio's own buffering.
    void SetBufferSize(int) override {}

private:
    // Null while closed, which the methods test before they use it.
    FILE* m_fp = nullptr;
    std::string m_fileName;
};
