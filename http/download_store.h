// Where a download's bytes go: a file appended to in blocks (opened for each
// block and closed again, never held open) or a chain of packages in memory.
// Received bytes wait in a buffer until a block is full or the download
// ends. Used on its download's thread only.
#pragma once

#include <string>

#include "base/data_package.h"
#include "base/types.h"

class IHttpClient;

class CDownloadStore
{
public:
    // The buffer is written out once it holds this much.
    static constexpr size_t kBlockSize = 32768;
    static constexpr size_t kBufferReserve = 65536;

    CDownloadStore();
    ~CDownloadStore();
    CDownloadStore(const CDownloadStore&) = delete;
    CDownloadStore& operator=(const CDownloadStore&) = delete;

    // File mode: opens path for appending ("ab"), or empties it first, and
    // holds the bytes already in it. 0, or 10001 with errno telling why.
    int OpenFile(const std::string& path, bool append);
    // Memory mode: nothing held.
    void UseMemory();
    bool InMemory() const { return m_path.empty(); }
    const std::string& Path() const { return m_path; }

    void Add(CDataPackage& data);
    size_t Buffered() const { return m_buffer.size(); }
    bool BlockReady() const { return m_buffer.size() >= kBlockSize; }
    // Writes the buffer out: 0; 10001 when the file cannot be opened (the
    // buffer is kept); 10018 when the write came out short.
    int Save();
    // Every byte goes: the file is deleted, the memory freed.
    void Discard();
    // Every byte goes, the file stays (empty).
    int Truncate();
    // Bytes saved and buffered: where a resumed download goes on from.
    DWORD Held() const { return m_saved + static_cast<DWORD>(m_buffer.size()); }
    // Memory mode: the saved bytes, owned by the store; null when none.
    CDataPackage* MemoryData() const { return m_memory; }

private:
    void FreeMemory();

    std::string m_path;
    std::string m_buffer;
    CDataPackage* m_memory = nullptr;
    DWORD m_saved = 0;
};

// The parts of an answer both downloaders read.
namespace DownloadAnswer {
// "bytes=N-" asking for the bytes from offset on; empty (no Range) at 0.
std::string RangeFrom(DWORD offset);
// The answer's Content-Length; hasLength tells whether it named one.
DWORD ContentLength(IHttpClient& client, BOOL& hasLength);
// The answer carries "Accept-Ranges".
BOOL AcceptsRanges(IHttpClient& client);
}  // namespace DownloadAnswer
