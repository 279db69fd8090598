// The blocks a network thread's stream transports read into. Each read goes
// into the free room of the current block and is handed on as a slice of it
// (a package without room), so a sink, or the thread it hands the bytes to,
// keeps them without a copy. A block is filled again only once nobody holds
// a slice of it; the thread keeps a few blocks, so that a steady stream
// reuses warm memory instead of a fresh allocation per read. Used on its
// network thread only; slices may go anywhere.
#pragma once

#include <array>
#include <cstddef>

#include "base/blob_data.h"
#include "base/data_package.h"
#include "base/smart_pointer.h"
#include "base/types.h"

class CReceiveBlocks
{
public:
    static constexpr DWORD kBlockSize = 256 * 1024;
    // A read is offered at least this much room, at most kMaxRead.
    static constexpr DWORD kMinRoom = 64 * 1024;
    static constexpr DWORD kMaxRead = 128 * 1024;
    // Blocks kept for reuse.
    static constexpr size_t kKeptBlocks = 4;

    CReceiveBlocks() = default;
    CReceiveBlocks(const CReceiveBlocks&) = delete;
    CReceiveBlocks& operator=(const CReceiveBlocks&) = delete;

    // Room for the next read: size gets between kMinRoom and kMaxRead bytes;
    // null when out of memory.
    char* Room(DWORD& size);
    // The first `length` bytes of the room were filled: slice becomes them.
    void Take(DWORD length, CDataPackage& slice);

private:
    // Makes m_current a block with kMinRoom free: the one in use while it
    // has the room, else a kept block nobody holds, else a new one.
    bool EnsureRoom();

    std::array<CSmartPointer<CBlobData>, kKeptBlocks> m_kept;
    size_t m_current = 0;
    DWORD m_used = 0;
};
