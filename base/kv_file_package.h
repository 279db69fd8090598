// A read-only file over the unread bytes of a package chain, read in place:
// Open takes a duplicate of the chain, which shares its blobs (caller memory
// is copied by the duplicate), so the caller's chain may go and is never
// consumed. Nothing is flattened; a read copies from one block after the
// other. There is no name: fopen refuses, and fclose keeps the content.
#pragma once

#include <vector>

#include "base/kv_file.h"

class CDataPackage;

class CKVFilePackage : public IKVFile, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CKVFilePackage() = default;
    ~CKVFilePackage() override;
    CKVFilePackage(const CKVFilePackage&) = delete;
    CKVFilePackage& operator=(const CKVFilePackage&) = delete;

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    // RV_ERROR_OUT_OF_MEMORY when the chain cannot be duplicated.
    int Open(const CDataPackage& data);

    int fopen(const std::string& name, const std::string& flag) override;
    int fclose() override { return RV_OK; }
    // A target before the start or beyond the end is refused and the
    // position stays.
    int fseek(long offset, int origin) override;
    int fflush() override { return RV_OK; }
    size_t fwrite(const BYTE* data, size_t len) override;
    size_t fwrite(const std::string& data) override;
    size_t fread(BYTE* data, size_t len) override;
    off_t ftell() override { return static_cast<off_t>(m_pos); }
    BOOL fEof() override { return m_pos >= m_size; }
    int Lock(BOOL, BOOL) override { return RV_OK; }
    const std::string& GetFileName() override;
    void SetBufferSize(int) override {}

private:
    // One non-empty package of the chain and where it starts in the file.
    struct Block
    {
        const char* data;
        size_t len;
        size_t start;
    };

    void Release();
    // The block that holds m_pos (the last one at the end).
    void FindBlock();

    CDataPackage* m_pChain = nullptr;
    std::vector<Block> m_blocks;
    size_t m_size = 0;
    size_t m_pos = 0;
    size_t m_block = 0;
};
