// A chain of packages, each a read/write window over a reference-counted
// CBlobData or over caller memory: the unit in which bytes travel through the
// library. Unread bytes lie between the read and the write pointer, free room
// between the write pointer and the end; most operations work on the chain
// from the package they are called on.
//
// Ownership: a package is either the caller's own object (stack or member) or
// a heap package marked DUPLICATED, made only by DuplicateTopLevel,
// DuplicatePackage and Disjoint. The destructor releases the blob and never
// follows m_pNext; DestroyPackage and ReclaimGarbage free heap packages only.
// Duplicating shares blobs; caller memory is copied, since it may vanish when
// the call that delivered it returns. No lock: one thread at a time, although
// the blobs underneath may be shared across threads.
#pragma once

#include <sys/uio.h>

#include <cstring>
#include <string>

#include "base/blob_data.h"
#include "base/smart_pointer.h"
#include "base/types.h"

class CDataPackage
{
public:
    typedef DWORD MFlag;
    enum : MFlag {
        // The storage is caller memory; there is no blob.
        DONT_DELETE = 0x1,
        // Constructor option: allocate a blob even though data is given.
        ALLOC_BLOCK = 0x2,
        READ_LOCKED = 0x100,
        WRITE_LOCKED = 0x200,
        // A heap package, freed by DestroyPackage and ReclaimGarbage.
        DUPLICATED = 0x20000,
    };

    // With data null or ALLOC_BLOCK: a new blob of size bytes (no storage when
    // size is 0). Otherwise a window over the caller's size bytes at data,
    // which must outlive the package. The first `written` bytes count as
    // unread data. The lock bits and ALLOC_BLOCK are not kept. Without
    // arguments: an empty package without storage.
    explicit CDataPackage(DWORD size = 0, LPCSTR data = nullptr, DWORD flags = 0, DWORD written = 0);
    // An empty package over the whole of aDb, taking a reference.
    CDataPackage(CBlobData* aDb, MFlag aFlag);
    ~CDataPackage();

    CDataPackage(const CDataPackage&) = delete;
    CDataPackage& operator=(const CDataPackage&) = delete;

    // Takes aDb (null: no storage) as a fresh, empty window.
    void Reset(CBlobData* aDb);
    // Takes the `length` bytes at `offset` of aDb as written data and as the
    // whole window: no room follows them, so a holder never writes into the
    // bytes behind, which the block's owner may still fill.
    void Reset(CBlobData* aDb, DWORD offset, DWORD length);

    // This package only.
    CDataPackage* GetNext() const { return m_pNext; }
    DWORD GetTopLevelLength() const { return static_cast<DWORD>(m_pWritePtr - m_pReadPtr); }
    DWORD GetTopLevelSpace() const { return static_cast<DWORD>(m_pEndPtr - m_pWritePtr); }
    LPCSTR GetTopLevelReadPtr() const { return m_pReadPtr; }
    LPSTR GetTopLevelWritePtr() const { return m_pWritePtr; }
    // 10009 (nothing moves) when fewer bytes are unread, or less room is free.
    int AdvanceTopLevelReadPtr(DWORD aStep);
    int AdvanceTopLevelWritePtr(DWORD aStep);
    // Appends into this package's room only, never into later packages; a
    // short write fills the room and returns 10013. A null aSrc moves the
    // write pointer without copying.
    int Write(LPCVOID aSrc, DWORD aCount, DWORD* written = nullptr)
    {
        if (aSrc && aCount > 0 && aCount <= GetTopLevelSpace()) {  // the common case, kept inline for byte streams
            std::memcpy(m_pWritePtr, aSrc, aCount);
            m_pWritePtr += aCount;
            if (written) {
                *written = aCount;
            }
            return RV_OK;
        }
        return WriteTopLevel(aSrc, aCount, written);
    }
    // A heap package with the same window and room; null when out of memory.
    CDataPackage* DuplicateTopLevel() const;

    // The whole chain from this package on.
    DWORD GetPackageLength() const;
    DWORD GetPackageSpace() const;
    // Copies up to aCount unread bytes (none for a null dst) and consumes them
    // when advance is set; 10013 when fewer were there, all of them delivered.
    int Read(LPVOID dst, DWORD aCount, DWORD* read = nullptr, BOOL advance = TRUE)
    {
        if (dst && aCount > 0 && aCount <= GetTopLevelLength()) {  // inside this package: no chain walk
            std::memcpy(dst, m_pReadPtr, aCount);
            if (advance) {
                m_pReadPtr += aCount;
            }
            if (read) {
                *read = aCount;
            }
            return RV_OK;
        }
        return ReadChain(dst, aCount, read, advance);
    }
    // Copies aCount bytes starting offset bytes into the unread data, consuming
    // nothing; 10013 for a short copy (read untouched when offset is past the end).
    int Peek(LPVOID dst, DWORD aCount, DWORD offset = 0, DWORD* read = nullptr);
    // Overwrites aCount unread bytes in place, dwOffset bytes after the read
    // position; 10008 (nothing written) for no source, 0 bytes or a range
    // beyond the unread data.
    int Update(LPCVOID aSrc, DWORD aCount, DWORD dwOffset = 0);
    int AdvancePackageReadPtr(DWORD aCount, DWORD* done = nullptr);
    // Marks free room as written, package after package; stops with 10013 at a
    // package that has been read from, and when not everything fits.
    int AdvancePackageWritePtr(DWORD aCount, DWORD* done = nullptr);
    // Links aMb and what follows it behind the last package; a package
    // already in this chain is refused, since linking it would close a loop.
    // Remembers the new last package, so that building a chain is linear.
    void Append(CDataPackage* aMb);
    // A chain of heap packages sharing the blobs; the caller ends it with
    // DestroyPackage. Null when out of memory.
    CDataPackage* DuplicatePackage() const;
    // Keeps the first aStart unread bytes in this chain and returns the rest
    // as a chain of heap packages (null when nothing follows the cut).
    CDataPackage* Disjoint(DWORD aStart);
    // Frees the heap packages of the chain. The caller's own first package
    // stays, but its m_pNext then names freed memory: reset it before use.
    void DestroyPackage();
    // Frees drained heap packages at the front and returns the first package
    // that holds unread bytes (null when none): the caller's new chain head.
    CDataPackage* ReclaimGarbage();
    // Describes the unread bytes as up to max iovec elements for one vectored
    // write; empty packages take none. total gets the byte count and rest the
    // first package not described (null at the end of the chain).
    DWORD FillIov(iovec* iov, DWORD max, DWORD& total, const CDataPackage*& rest) const;
    // Save and restore every read pointer, so the same chain can be sent again.
    void SavePackageReadPtr();
    // read TRUE: back to the saved read pointers. FALSE: empties every package
    // for rewriting (the saved pointer is dropped with the data).
    void RewindPackage(BOOL read);
    // A copy of the unread bytes of the chain; nothing moves.
    std::string FlattenPackage() const;

private:
    int WriteTopLevel(LPCVOID aSrc, DWORD aCount, DWORD* written);
    int ReadChain(LPVOID dst, DWORD aCount, DWORD* read, BOOL advance);

    // The last package of the chain, found from the remembered one.
    CDataPackage* LastPackage();
    // Tail hints pair a package with the last package it linked: each side
    // names the other, so whichever goes first (destroyed, or cut off by
    // Disjoint) clears both and no hint ever names a freed package.
    void HoldTail(CDataPackage* tail);
    void ReleaseTailHint();
    void DropAsTailHint();

    CDataPackage* m_pNext = nullptr;
    CSmartPointer<CBlobData> m_pDataBlock;
    char* m_pReadPtr = nullptr;
    char* m_pWritePtr = nullptr;
    char* m_pSaveReadPtr = nullptr;
    char* m_pBeginPtr = nullptr;
    char* m_pEndPtr = nullptr;
    MFlag m_Flag = 0;
    CDataPackage* m_pTailHint = nullptr;
    CDataPackage* m_pHintOwner = nullptr;
};
