// A plain file behind a 64 KiB buffer that serves one direction, chosen at
// fopen: a mode with 'r' buffers reads (read-ahead), any other mode buffers
// writes. The other direction passes straight through. A partly filled write
// buffer goes out on fflush, fseek, fclose, when full, or with the first write
// that comes more than 5 seconds after the last write-out.
#pragma once

#include <ctime>

#include "base/kv_file_simple.h"
#include "base/smart_pointer.h"

class CKVBufferFile : public IKVFile, public CReferenceControlT<CSingleThreadMutexWrapper>
{
public:
    CKVBufferFile() = default;
    ~CKVBufferFile() override;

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
    // Kept between 1 KiB and 64 KiB.
    void SetBufferSize(int size) override;

private:
    static constexpr DWORD kBufferCapacity = 65536;
    static constexpr int kMinBufferSize = 1024;
    static constexpr time_t kWriteOutDelay = 5;

    // Writes the buffered bytes to the inner file. A short write closes the
    // file and drops the bytes, so every later call fails visibly.
    bool WriteOut(time_t now);

    // Read mode: the inner file's position, kept here so that ftell costs
    // no system call (the FLV reader asks twice per tag).
    void RefreshFilePos();

    CSmartPointer<CKVFileSimple> m_file;
    BYTE m_buffer[kBufferCapacity];
    DWORD m_readPos = 0;
    DWORD m_dataLen = 0;  // read-ahead bytes (read mode), unwritten bytes (write mode)
    bool m_bRead = true;
    std::string m_fileName;
    int m_bufferSize = kBufferCapacity;
    time_t m_lastWriteTime = 0;
    off_t m_filePos = 0;
};
