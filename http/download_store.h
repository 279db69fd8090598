// Where a download's bytes go: a file appended to in blocks, held open
// while the download runs, or a chain of packages in memory. Received bytes
// wait as shared pieces of the received packages (no copy) until a block
// is full or the download ends. Used on its download's thread only.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/data_package_ptr.h"
#include "base/types.h"

class CDownloadStore
{
public:
    // The waiting bytes are written out once they are this many.
    static constexpr size_t kBlockSize = 32768;

    CDownloadStore() = default;
    ~CDownloadStore();
    CDownloadStore(const CDownloadStore&) = delete;
    CDownloadStore& operator=(const CDownloadStore&) = delete;

    // File mode: opens path for appending, or empties it first, and holds
    // the bytes already in it. 0, or 10001 with errno telling why.
    int OpenFile(const std::string& path, bool append);
    // Memory mode: nothing held.
    void UseMemory();
    bool InMemory() const { return m_path.empty(); }
    const std::string& Path() const { return m_path; }

    // Keeps the unread bytes of data; data itself stays as it is.
    void Add(CDataPackage& data);
    size_t Buffered() const { return m_buffered; }
    bool BlockReady() const { return m_buffered >= kBlockSize; }
    // Writes the waiting bytes out: 0; 10001 when the file cannot be opened
    // (the bytes keep waiting); 10018 when the write came out short.
    int Save();
    // Closes the file until the next Save; the download is over.
    void CloseFile();
    // Every byte goes: the file is deleted, the memory freed.
    void Discard();
    // The bytes from offset on go; the file stays. 0, or Save's failure,
    // or 10001 when the file cannot be cut.
    int CutTo(DWORD offset);
    // Bytes saved and waiting: where a resumed download goes on from.
    DWORD Held() const { return m_saved + static_cast<DWORD>(m_buffered); }
    // Memory mode: the saved bytes, owned by the store; null when none.
    CDataPackage* MemoryData() const { return m_memory.get(); }

private:
    // Opens m_path for appending (creating it), emptied first with truncate.
    int Open(bool truncate);
    int WriteWaiting();
    void DropWaiting();

    std::string m_path;
    int m_fd = -1;
    CDataPackagePtr m_waiting;
    size_t m_buffered = 0;
    CDataPackagePtr m_memory;
    DWORD m_saved = 0;
};
