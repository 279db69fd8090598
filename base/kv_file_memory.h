// A file whose content is a string in memory. fopen takes the content
// itself in place of a path: mode "r..." reads it, mode "w..." starts an
// empty writable content. Positions never leave the content.
#pragma once

#include "base/kv_file.h"

class CKVFileMemory : public IKVFile, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CKVFileMemory() = default;

    uint32_t AddReference() override { return CReferenceControlT::AddReference(); }
    uint32_t ReleaseReference() override { return CReferenceControlT::ReleaseReference(); }

    int fopen(const std::string& content, const std::string& flag) override;
    // The same, taking the content over without a copy.
    int fopen(std::string&& content, const std::string& flag);
    int fclose() override { return RV_OK; }
    int fseek(long offset, int origin) override;
    int fflush() override { return RV_OK; }
    size_t fwrite(const BYTE* data, size_t len) override;
    size_t fwrite(const std::string& data) override;
    size_t fread(BYTE* data, size_t len) override;
    off_t ftell() override { return static_cast<off_t>(m_pos); }
    BOOL fEof() override { return m_pos >= m_content.size(); }
    int Lock(BOOL, BOOL) override { return RV_OK; }
    const std::string& GetFileName() override;
    void SetBufferSize(int) override {}

private:
    std::string m_content;
    size_t m_pos = 0;
    bool m_bWrite = false;
};
