/*
 * Keeps bytes in a chain of packages, each a window of four pointers over its storage, ordered
 * begin, read, write, end. Bytes from read to write are unread data, those from write to end are
 * free space. The storage is either a data block, which duplicates share, or memory of the caller.
 * TopLevel methods touch one package, while the chain methods follow m_pNext from the package they
 * are called on. DUPLICATED marks a heap package that the clean-up methods may delete; others stay
 * with their owner. A remembered last package shortens the walk of repeated Append calls.
 */
#include "base/data_package.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/log_wrapper.h"

namespace {

// Flag bits a constructor never keeps: the allocation option and the locks.
constexpr CDataPackage::MFlag kTransientFlags = CDataPackage::ALLOC_BLOCK | 0xff00;

// memcpy that accepts the null pointers of a package without storage.
void CopyBytes(void* dst, const void* src, DWORD n)
{
    if (n > 0) {
        std::memcpy(dst, src, n);
    }
}

// Reports the count moved; fewer than asked is 10013.
int ReportCount(DWORD moved, DWORD aCount, DWORD* out)
{
    if (out) {
        *out = moved;
    }
    return moved == aCount ? RV_OK : RV_ERROR_PARTIAL_DATA;
}

}  // namespace

// Without data, or with ALLOC_BLOCK, the package gets a new block and data is not copied into it;
// otherwise it works directly on the caller's memory, which must outlive it. The written count
// marks bytes as already present: size 100 with written 40 gives 40 unread bytes and 60 free. A
// size of 0 without data leaves all four pointers null.
CDataPackage::CDataPackage(DWORD size, LPCSTR data, DWORD flags, DWORD written)
{
    if (!data || OS_BIT_ENABLED(flags, ALLOC_BLOCK)) {
        CSmartPointer<CBlobData> blob;
        if (size > 0) {
            CBlobData::CreateBlobData(blob.ParaOut(), size, nullptr);
        }
        Reset(blob.Get());
        flags &= ~DONT_DELETE;
    } else {
        m_pBeginPtr = m_pReadPtr = m_pWritePtr = const_cast<char*>(data);
        m_pEndPtr = m_pBeginPtr + size;
        flags |= DONT_DELETE;
    }
    if (written > 0) {
        AdvanceTopLevelWritePtr(written);
    }
    m_Flag = flags & ~kTransientFlags;
}

// Clears the hint links in both directions, so that no other package keeps a pointer to this one
// through them. Packages behind it are not deleted here; that is the work of DestroyPackage.
CDataPackage::~CDataPackage()
{
    ReleaseTailHint();
    DropAsTailHint();
}

CDataPackage::CDataPackage(CBlobData* aDb, MFlag aFlag)
{
    RV_ASSERT(OS_BIT_DISABLED(aFlag, CDataPackage::DONT_DELETE));
    Reset(aDb);
    m_Flag = aFlag & ~(kTransientFlags | DONT_DELETE);
}

void CDataPackage::Reset(CBlobData* aDb)
{
    m_pDataBlock = aDb;
    m_pBeginPtr = m_pReadPtr = m_pWritePtr = aDb ? aDb->GetData() : nullptr;
    m_pEndPtr = aDb ? m_pBeginPtr + aDb->GetSize() : nullptr;
    m_pSaveReadPtr = nullptr;
}

// Shows a slice of the block as data that is ready to read: offset 10 and length 20 give 20 unread
// bytes and no free space. A null block or a slice beyond its end leaves the package empty.
void CDataPackage::Reset(CBlobData* aDb, DWORD offset, DWORD length)
{
    m_Flag &= ~DONT_DELETE;
    // The sum is taken in 64 bits, as 4294967290 + 10 would wrap to 4 in 32 bits and pass the
    // check.
    if (!aDb || ULONGLONG(offset) + length > aDb->GetSize()) {
        RV_ASSERT_FAILED("offset + length <= aDb->GetSize()");
        Reset(nullptr);
        return;
    }
    Reset(aDb);
    m_pBeginPtr = m_pReadPtr = m_pBeginPtr + offset;
    m_pWritePtr = m_pEndPtr = m_pBeginPtr + length;
}

// The checks compare counts, not pointers: a pointer moved past its storage
// (or off a null one) is undefined even before it is compared.
int CDataPackage::AdvanceTopLevelReadPtr(DWORD aStep)
{
    if (aStep > GetTopLevelLength()) {
        RV_ASSERT_FAILED("m_pWritePtr >= m_pReadPtr + aStep");
        return RV_ERROR_NOT_AVAILABLE;
    }
    m_pReadPtr += aStep;
    return RV_OK;
}

int CDataPackage::AdvanceTopLevelWritePtr(DWORD aStep)
{
    if (aStep > GetTopLevelSpace()) {
        RV_ASSERT_FAILED("m_pWritePtr + aStep <= m_pEndPtr");
        return RV_ERROR_NOT_AVAILABLE;
    }
    m_pWritePtr += aStep;
    return RV_OK;
}

int CDataPackage::WriteTopLevel(LPCVOID aSrc, DWORD aCount, DWORD* written)
{
    const DWORD n = std::min(aCount, GetTopLevelSpace());
    // A null source still moves the write pointer, which reserves the bytes without filling them.
    if (aSrc) {
        CopyBytes(m_pWritePtr, aSrc, n);
    }
    m_pWritePtr += n;
    return ReportCount(n, aCount, written);
}

CDataPackage* CDataPackage::DuplicateTopLevel() const
{
    CDataPackage* copy = nullptr;
    if (OS_BIT_ENABLED(m_Flag, DONT_DELETE)) {
        // Caller memory may vanish: copy the whole storage, not only the
        // unread bytes, so that the copy keeps the same offsets and room.
        RV_ASSERT(!m_pDataBlock);
        const DWORD size = static_cast<DWORD>(m_pEndPtr - m_pBeginPtr);
        // ALLOC_BLOCK makes the constructor allocate although a data pointer is given; without it
        // the copy would sit on the same caller memory.
        copy = new (std::nothrow) CDataPackage(size, m_pBeginPtr, (m_Flag & ~DONT_DELETE) | ALLOC_BLOCK);
        // A new copy has nothing written, so its free space equals its size unless the block could
        // not be created.
        if (copy && copy->GetTopLevelSpace() != size) {  // no blob for the copy
            delete copy;
            copy = nullptr;
        }
        if (copy) {
            CopyBytes(copy->m_pBeginPtr, m_pBeginPtr, size);
        }
    } else {
        copy = new (std::nothrow) CDataPackage(m_pDataBlock.Get(), m_Flag);
        if (copy) {
            // A slice of the block stays that slice.
            copy->m_pBeginPtr = copy->m_pReadPtr = copy->m_pWritePtr = m_pBeginPtr;
            copy->m_pEndPtr = m_pEndPtr;
        }
    }
    if (!copy) {
        return nullptr;
    }
    // Positions are carried over as offsets from the start, because the copy's storage may lie at
    // another address.
    copy->m_pReadPtr += m_pReadPtr - m_pBeginPtr;
    copy->m_pWritePtr += m_pWritePtr - m_pBeginPtr;
    // Lets DestroyPackage and ReclaimGarbage delete the copy.
    copy->m_Flag |= DUPLICATED;
    return copy;
}

DWORD CDataPackage::GetPackageLength() const
{
    DWORD length = 0;
    for (const CDataPackage* p = this; p; p = p->m_pNext) {
        length += p->GetTopLevelLength();
    }
    return length;
}

DWORD CDataPackage::GetPackageSpace() const
{
    DWORD space = 0;
    for (const CDataPackage* p = this; p; p = p->m_pNext) {
        space += p->GetTopLevelSpace();
    }
    return space;
}

// Takes bytes package by package: with 10 and 20 unread, a count of 15 takes 10 from the first and
// 5 from the second. A null dst only counts, or skips when advance is set.
int CDataPackage::ReadChain(LPVOID dst, DWORD aCount, DWORD* read, BOOL advance)
{
    DWORD copied = 0;
    for (CDataPackage* p = this; p && copied < aCount; p = p->m_pNext) {
        const DWORD n = std::min(p->GetTopLevelLength(), aCount - copied);
        if (dst) {
            CopyBytes(static_cast<char*>(dst) + copied, p->m_pReadPtr, n);
        }
        copied += n;
        if (advance) {
            p->m_pReadPtr += n;
        }
    }
    return ReportCount(copied, aCount, read);
}

int CDataPackage::Peek(LPVOID dst, DWORD aCount, DWORD offset, DWORD* read)
{
    CDataPackage* p = this;
    // Turns the offset into one within a single package: with 10 and 20 unread, offset 12 becomes
    // 2 in the second. Empty packages are passed over even at offset 0. An offset at or past the
    // end returns before `read` is written.
    while (offset >= p->GetTopLevelLength()) {
        if (!p->m_pNext) {
            return RV_ERROR_PARTIAL_DATA;
        }
        offset -= p->GetTopLevelLength();
        p = p->m_pNext;
    }

    const DWORD here = std::min(aCount, p->GetTopLevelLength() - offset);
    if (dst) {
        CopyBytes(dst, p->m_pReadPtr + offset, here);
    }
    DWORD behind = 0;
    if (here < aCount && p->m_pNext) {
        p->m_pNext->Read(dst ? static_cast<char*>(dst) + here : nullptr, aCount - here, &behind, FALSE);
    }
    return ReportCount(here + behind, aCount, read);
}

// Overwrites unread bytes in place, all of them or none. Duplicates that share the block see the
// change too.
int CDataPackage::Update(LPCVOID aSrc, DWORD aCount, DWORD dwOffset)
{
    RV_ASSERT_RETURN(aCount > 0 && aSrc, RV_ERROR_INVALID_ARG);
    if (GetPackageLength() < ULONGLONG(aCount) + dwOffset) {
        RV_ASSERT_FAILED("GetPackageLength() >=(aCount + dwOffset)");
        return RV_ERROR_INVALID_ARG;
    }

    CDataPackage* p = this;
    // The length check and a count above 0 guarantee that a package holds this offset, so p cannot
    // become null.
    while (dwOffset >= p->GetTopLevelLength()) {
        dwOffset -= p->GetTopLevelLength();
        p = p->m_pNext;
    }
    const char* src = static_cast<const char*>(aSrc);
    // Only the first package starts at an offset: with 10 and 20 unread, 5 bytes at offset 8 put 2
    // in the first and 3 at the start of the second.
    for (DWORD left = aCount; left > 0; p = p->m_pNext, dwOffset = 0) {
        const DWORD n = std::min(left, p->GetTopLevelLength() - dwOffset);
        CopyBytes(p->m_pReadPtr + dwOffset, src, n);
        src += n;
        left -= n;
    }
    return RV_OK;
}

int CDataPackage::AdvancePackageReadPtr(DWORD aCount, DWORD* done)
{
    return Read(nullptr, aCount, done, TRUE);
}

int CDataPackage::AdvancePackageWritePtr(DWORD aCount, DWORD* done)
{
    DWORD dwNeedWrite = aCount;
    for (CDataPackage* pCurrent = this; pCurrent && dwNeedWrite > 0; pCurrent = pCurrent->m_pNext) {
        // Only packages that nobody has read from may grow. Those before this one keep what they
        // were given, and the caller learns that count.
        if (pCurrent->m_pReadPtr != pCurrent->m_pBeginPtr) {
            RV_ASSERT(pCurrent->m_pBeginPtr == pCurrent->m_pReadPtr);
            RV_LOG_ERROR_THIS("CDataPackage::AdvancePackageWritePtr, can't advance. m_pBeginPtr="
                              << static_cast<const void*>(pCurrent->m_pBeginPtr)
                              << " m_pReadPtr=" << static_cast<const void*>(pCurrent->m_pReadPtr));
            return ReportCount(aCount - dwNeedWrite, aCount, done);
        }
        // With free space of 10 and 20, a count of 25 adds 10 to the first package and 15 to the
        // second.
        const DWORD n = std::min(dwNeedWrite, pCurrent->GetTopLevelSpace());
        pCurrent->m_pWritePtr += n;
        dwNeedWrite -= n;
    }
    RV_ASSERT(aCount > dwNeedWrite);  // nothing placed, a count of 0 included
    const int rv = ReportCount(aCount - dwNeedWrite, aCount, done);
    return aCount > 0 ? rv : RV_ERROR_PARTIAL_DATA;
}

void CDataPackage::Append(CDataPackage* aMb)
{
    if (!aMb) {
        return;
    }
    CDataPackage* pMbMove = LastPackage();
    // A package of this chain leads to the same last package; linking it
    // would close a loop.
    CDataPackage* last = aMb->LastPackage();
    if (last == pMbMove) {
        RV_ASSERT_FAILED("aMb != pMbMove");
        return;
    }
    pMbMove->m_pNext = aMb;
    // The hint for the joined chain moves here from aMb, since a package can be remembered by one
    // owner only.
    HoldTail(last);
}

CDataPackage* CDataPackage::LastPackage()
{
    // The hint may lag behind the real end when something was appended through another package, so
    // the walk goes on from it.
    CDataPackage* last = m_pTailHint ? m_pTailHint : this;
    while (last->m_pNext) {
        last = last->m_pNext;
    }
    HoldTail(last);
    return last;
}

// Links both sides, m_pTailHint here and m_pHintOwner there, so that whichever package goes first
// can clear the other's pointer. A former owner that loses its hint just walks the chain again.
void CDataPackage::HoldTail(CDataPackage* tail)
{
    if (tail == m_pTailHint) {
        return;
    }
    ReleaseTailHint();
    if (tail == this) {
        return;
    }
    tail->DropAsTailHint();
    tail->m_pHintOwner = this;
    m_pTailHint = tail;
}

void CDataPackage::ReleaseTailHint()
{
    if (m_pTailHint) {
        m_pTailHint->m_pHintOwner = nullptr;
        m_pTailHint = nullptr;
    }
}

void CDataPackage::DropAsTailHint()
{
    if (m_pHintOwner) {
        m_pHintOwner->m_pTailHint = nullptr;
        m_pHintOwner = nullptr;
    }
}

CDataPackage* CDataPackage::DuplicatePackage() const
{
    CDataPackage* head = nullptr;
    CDataPackage* last = nullptr;
    for (const CDataPackage* p = this; p; p = p->m_pNext) {
        CDataPackage* copy = p->DuplicateTopLevel();
        if (!copy) {
            if (head) {
                // Each copy made so far is marked DUPLICATED, so this frees them all.
                head->DestroyPackage();
            }
            return nullptr;
        }
        if (last) {
            last->m_pNext = copy;
        } else {
            head = copy;
        }
        last = copy;
    }
    if (head) {
        head->HoldTail(last);
    }
    return head;
}

// Cuts the chain after aStart unread bytes and returns the part behind, or null when nothing is
// there or a copy fails. With 10 and 20 unread and aStart 15, the second package keeps 5 bytes and
// its duplicate starts with the other 15.
CDataPackage* CDataPackage::Disjoint(DWORD aStart)
{
    RV_ASSERT(aStart <= GetPackageLength());

    // Find the cut; a cut inside a package splits it into this package and a
    // duplicate over the same storage.
    CDataPackage* tail = nullptr;
    DWORD k = aStart;
    for (CDataPackage* p = this; p; p = p->m_pNext) {
        const DWORD length = p->GetTopLevelLength();
        // k is 0 only when aStart is 0, so this leaves leading empty packages in front of the cut.
        if (k == 0 && length == 0) {
            continue;
        }
        if (k == length) {
            tail = p->m_pNext;
            p->m_pNext = nullptr;
            break;
        }
        if (k > length) {
            k -= length;
            continue;
        }
        tail = p->DuplicateTopLevel();
        if (!tail) {
            return nullptr;
        }
        tail->m_pNext = p->m_pNext;
        tail->m_pReadPtr += k;
        // Moving the write pointer back takes from this package the bytes that the duplicate now
        // holds.
        p->m_pWritePtr -= length - k;
        p->m_pNext = nullptr;
        break;
    }

    // The caller owns what comes back, so every package of it must be a heap
    // one. A package before the cut can no longer remember one behind it.
    CDataPackage* pPrevious = nullptr;
    for (CDataPackage* pMove = tail; pMove; pPrevious = pMove, pMove = pMove->m_pNext) {
        pMove->DropAsTailHint();
        if (OS_BIT_ENABLED(pMove->m_Flag, DUPLICATED)) {
            continue;
        }
        RV_LOG_WARN_THIS("CDataPackage::Disjoint, there are not DUPLICATED blocks behind the disjointed block.");
        CDataPackage* copy = pMove->DuplicateTopLevel();
        if (!copy) {
            tail->DestroyPackage();
            return nullptr;
        }
        // The copy takes over the link before the original loses it; the original leaves the chain
        // and stays with its owner.
        copy->m_pNext = pMove->m_pNext;
        pMove->m_pNext = nullptr;
        pMove->ReleaseTailHint();
        if (pPrevious) {
            pPrevious->m_pNext = copy;
        } else {
            tail = copy;
        }
        // The loop goes on from the copy, which is now the one linked to the rest.
        pMove = copy;
    }
    return tail;
}

// May delete the package it is called on, so the caller must not use a DUPLICATED head afterwards.
// The next link is read before each delete.
void CDataPackage::DestroyPackage()
{
    CDataPackage* pMbMove = this;
    while (pMbMove) {
        CDataPackage* next = pMbMove->m_pNext;
        if (OS_BIT_ENABLED(pMbMove->m_Flag, DUPLICATED)) {
            delete pMbMove;
        } else {
            RV_ASSERT(OS_BIT_ENABLED(pMbMove->m_Flag, DUPLICATED));  // the caller's own package stays
            pMbMove->DropAsTailHint();
        }
        pMbMove = next;
    }
}

// Drops empty packages from the front only and returns the first one with unread bytes, or null.
// The caller must replace its head pointer with the result, as the old head may be gone.
CDataPackage* CDataPackage::ReclaimGarbage()
{
    CDataPackage* p = this;
    while (p && p->GetTopLevelLength() == 0) {
        CDataPackage* next = p->m_pNext;
        if (OS_BIT_ENABLED(p->m_Flag, DUPLICATED)) {
            delete p;
        }
        p = next;
    }
    return p;
}

// Lists the unread bytes without copying them or moving a read pointer, so the entries hold only
// while the storage does. With lengths 10, 0 and 20, a max of 2 gives two entries, a total of 30
// and a null rest.
DWORD CDataPackage::FillIov(iovec* iov, DWORD max, DWORD& total, const CDataPackage*& rest) const
{
    total = 0;
    DWORD i = 0;
    const CDataPackage* p = this;
    for (; p && i < max; p = p->m_pNext) {
        const DWORD length = p->GetTopLevelLength();
        if (length == 0) {
            continue;
        }
        iov[i].iov_base = p->m_pReadPtr;
        iov[i].iov_len = length;
        total += length;
        ++i;
    }
    // The rest may start with an empty package, so a non-null value does not prove that bytes are
    // left.
    rest = p;
    return i;
}

void CDataPackage::SavePackageReadPtr()
{
    for (CDataPackage* p = this; p; p = p->m_pNext) {
        p->m_pSaveReadPtr = p->m_pReadPtr;
    }
}

void CDataPackage::RewindPackage(BOOL read)
{
    for (CDataPackage* i = this; i; i = i->m_pNext) {
        // Without read, the package becomes empty with its whole window free, and the saved mark
        // is dropped. With read, it returns to the mark and keeps it, so the same bytes can be
        // rewound again.
        if (!read) {
            i->m_pReadPtr = i->m_pWritePtr = i->m_pBeginPtr;
            i->m_pSaveReadPtr = nullptr;
        } else if (i->m_pSaveReadPtr) {
            i->m_pReadPtr = i->m_pSaveReadPtr;
        } else {
            RV_ASSERT(i->m_pSaveReadPtr || !i->m_pReadPtr);
        }
    }
}

std::string CDataPackage::FlattenPackage() const
{
    std::string flat;
    flat.reserve(GetPackageLength());
    for (const CDataPackage* p = this; p; p = p->m_pNext) {
        // Skipping empty packages also keeps the null pointers of a package without storage away
        // from append.
        if (p->GetTopLevelLength() > 0) {
            flat.append(p->m_pReadPtr, p->GetTopLevelLength());
        }
    }
    return flat;
}
