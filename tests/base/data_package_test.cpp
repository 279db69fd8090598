/*
 * Checks CDataPackage, a chain of windows over memory blocks, where a read and a write pointer
 * mark the unread bytes and the room left in a block. Calls on the head either walk the whole
 * chain or, for the top-level ones, concern that package alone. Ownership decides much of the
 * behaviour: packages made by duplicating live on the heap and are freed by the chain, while
 * packages owned by a test are skipped or copied. Blocks are shared between duplicates by a
 * reference count, except for caller memory, which is copied. LogCapture counts the assertions
 * that refused calls log.
 */
#include "base/data_package.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/data_package_ptr.h"
#include "tests/support/log_capture.h"

namespace {

using HeapChain = CDataPackagePtr;

// Caller-owned packages linked into one chain, one per text: blob packages
// sized to their text, or windows over caller memory. An empty text gives a
// package without storage.
class OwnedChain
{
public:
    enum Storage { kBlob, kCallerMemory };

    OwnedChain(std::initializer_list<std::string> texts, Storage storage = kBlob)
        : OwnedChain(std::vector<std::string>(texts), storage)
    {
    }
    OwnedChain(const std::vector<std::string>& texts, Storage storage)
    {
        for (const std::string& text : texts) {
            Add(text, storage);
        }
    }

    // The head is the first package, and the calls that walk a chain are made on it.
    CDataPackage& Head() { return *m_packages.front(); }
    CDataPackage& operator[](size_t i) { return *m_packages[i]; }

private:
    void Add(const std::string& text, Storage storage)
    {
        const DWORD size = static_cast<DWORD>(text.size());
        if (storage == kCallerMemory) {
            // The text is stored first, because the package is a window over this stored copy and
            // not over the argument.
            m_memory.push_back(text);
            m_packages.push_back(std::make_unique<CDataPackage>(
                size, m_memory.back().data(), CDataPackage::DONT_DELETE, size));
        } else {
            // The size equals the text, so the package is full after the write and has no room
            // left.
            m_packages.push_back(std::make_unique<CDataPackage>(size));
            m_packages.back()->Write(text.data(), size);
        }
        // The first package is the head and has nothing to be appended to.
        if (m_packages.size() > 1) {
            m_packages.front()->Append(m_packages.back().get());
        }
    }

    std::deque<std::string> m_memory;  // deque: growing never moves the texts
    // Held by pointer, so the addresses linked into the chain stay valid while the vector grows.
    // Declared after the texts, so the packages go before the memory they point into.
    std::vector<std::unique_ptr<CDataPackage>> m_packages;
};

std::string Flat(const CDataPackage* chain)
{
    // A cut at the end of a chain gives null, which counts as no bytes.
    return chain ? chain->FlattenPackage() : std::string();
}

size_t ChainSize(const CDataPackage* chain)
{
    // Packages without bytes are counted too, which a comparison of the flattened text would miss.
    size_t n = 0;
    for (; chain; chain = chain->GetNext()) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(DataPackageTest, CallerMemoryIsPresentedWithoutCopy)
{
    char bytes[100];
    for (int i = 0; i < 100; ++i) {
        bytes[i] = static_cast<char>(i);
    }
    // The last argument says how many bytes are already written: all 100, which leaves no room.
    CDataPackage package(100, bytes, CDataPackage::DONT_DELETE, 100);
    EXPECT_EQ(100u, package.GetPackageLength());
    EXPECT_EQ(0u, package.GetTopLevelSpace());
    EXPECT_EQ(bytes, package.GetTopLevelReadPtr());

    char out[40];
    DWORD read = 0;
    EXPECT_EQ(RV_OK, package.Read(out, 40, &read, TRUE));
    EXPECT_EQ(40u, read);
    // Reading with advance set moves the read pointer, so 100 - 40 = 60 bytes are left.
    EXPECT_EQ(60u, package.GetTopLevelLength());
    EXPECT_EQ(39, out[39]);
}

TEST(DataPackageTest, SizeConstructorAllocatesAnEmptyPackageToFill)
{
    struct Case {
        DWORD size;
        DWORD written;
        DWORD length;
        DWORD space;
        size_t assertions;
    };
    // The written count moves the write pointer over the new storage: 10 of 16 leaves 6 bytes of
    // room. A count above the size is refused whole and not cut down, so 17 of 16 leaves length 0
    // and room 16.
    const Case cases[] = {
        {16, 0, 0, 16, 0},
        {16, 10, 10, 6, 0},
        {16, 16, 16, 0, 0},
        {16, 17, 0, 16, 1},  // more written than the size: stays empty
        {0, 0, 0, 0, 0},     // no storage at all
        {0, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        CDataPackage package(c.size, nullptr, 0, c.written);
        EXPECT_EQ(c.length, package.GetPackageLength()) << c.size << "/" << c.written;
        EXPECT_EQ(c.space, package.GetPackageSpace()) << c.size << "/" << c.written;
        EXPECT_EQ(c.assertions, capture.Count("Assert failed: m_pWritePtr + aStep <= m_pEndPtr"));
    }
}

TEST(DataPackageTest, PackageWithoutStorageTakesNoBytes)
{
    CDataPackage package;
    // Starts at a value the call can't produce, so the 0 below proves that the count is set even
    // if nothing is written.
    DWORD written = 99;
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, package.Write("x", 1, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(0u, package.GetPackageLength());
    EXPECT_EQ(nullptr, package.GetTopLevelReadPtr());
    EXPECT_EQ("", package.FlattenPackage());
    HeapChain copy(package.DuplicatePackage());
    // Duplicating a package without storage still gives a package and not null, so chains keep
    // their empty members.
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0u, copy->GetPackageSpace());
}

TEST(DataPackageTest, AllocBlockIgnoresTheGivenBytes)
{
    char bytes[8] = "abcdefg";
    // ALLOC_BLOCK outweighs both the pointer and DONT_DELETE: the package gets 8 bytes of its own,
    // and with nothing marked as written all 8 are free.
    CDataPackage package(8, bytes, CDataPackage::ALLOC_BLOCK | CDataPackage::DONT_DELETE, 0);
    EXPECT_NE(bytes, package.GetTopLevelWritePtr());
    EXPECT_EQ(8u, package.GetTopLevelSpace());
    // A blob package: its duplicate shares the storage instead of copying it.
    package.Write("12", 2);
    HeapChain copy(package.DuplicatePackage());
    EXPECT_EQ(package.GetTopLevelReadPtr(), copy->GetTopLevelReadPtr());
}

TEST(DataPackageTest, TopLevelAdvanceRefusesToPassTheBounds)
{
    LogCapture capture;
    CDataPackage package(8, nullptr, 0, 5);
    // With 5 of 8 bytes written, the read pointer can move by at most 5 and the write pointer by
    // at most 3. One step more is refused whole and moves nothing.
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, package.AdvanceTopLevelReadPtr(6));
    EXPECT_EQ(RV_ERROR_NOT_AVAILABLE, package.AdvanceTopLevelWritePtr(4));
    EXPECT_EQ(5u, package.GetTopLevelLength());
    EXPECT_EQ(3u, package.GetTopLevelSpace());
    EXPECT_EQ(1u, capture.Count("Assert failed: m_pWritePtr >= m_pReadPtr + aStep"));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_pWritePtr + aStep <= m_pEndPtr"));

    EXPECT_EQ(RV_OK, package.AdvanceTopLevelReadPtr(5));
    EXPECT_EQ(RV_OK, package.AdvanceTopLevelWritePtr(3));
    // The read pointer now stands at 5 and the write pointer at 8, the end of the block.
    EXPECT_EQ(3u, package.GetTopLevelLength());
    EXPECT_EQ(0u, package.GetTopLevelSpace());
}

TEST(DataPackageTest, ReadAcrossPackages)
{
    struct Case {
        DWORD count;
        BOOL advance;
        int rv;
        std::string bytes;
        std::string left;
    };
    // The chain holds 7 bytes. Asking for 10 reports partial data but still delivers the 7, and
    // without advance they all stay unread. Asking for none is a success.
    const Case cases[] = {
        {10, TRUE, RV_ERROR_PARTIAL_DATA, "abcdefg", ""},
        {10, FALSE, RV_ERROR_PARTIAL_DATA, "abcdefg", "abcdefg"},
        {5, TRUE, RV_OK, "abcde", "fg"},
        {4, TRUE, RV_OK, "abcd", "efg"},
        {5, FALSE, RV_OK, "abcde", "abcdefg"},
        {0, TRUE, RV_OK, "", "abcdefg"},
    };
    for (const Case& c : cases) {
        OwnedChain chain{"abcd", "", "efg"};
        char out[16] = {};
        // 99 is no possible result, so a count that is left unset would show.
        DWORD read = 99;
        EXPECT_EQ(c.rv, chain.Head().Read(out, c.count, &read, c.advance)) << c.count;
        EXPECT_EQ(c.bytes, std::string(out, read)) << c.count;
        EXPECT_EQ(c.left, chain.Head().FlattenPackage()) << c.count;
    }
}

TEST(DataPackageTest, AdvancePackageReadPtrSkipsAcrossPackages)
{
    OwnedChain chain{"abcd", "efg"};
    DWORD done = 0;
    // Five bytes drain the first package and take one from the second, leaving "fg".
    EXPECT_EQ(RV_OK, chain.Head().AdvancePackageReadPtr(5, &done));
    EXPECT_EQ(5u, done);
    EXPECT_EQ("fg", chain.Head().FlattenPackage());
    // Two bytes are left of the three asked for: both are skipped and reported, although the call
    // fails.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, chain.Head().AdvancePackageReadPtr(3, &done));
    EXPECT_EQ(2u, done);
    EXPECT_EQ(0u, chain.Head().GetPackageLength());
}

TEST(DataPackageTest, PeekConsumesNothing)
{
    struct Case {
        DWORD count;
        DWORD offset;
        int rv;
        DWORD read;  // 99: left untouched
        std::string bytes;
    };
    // The offset counts from the first unread byte. If it lies at or behind the end, the call
    // fails without touching the count, whereas a start within the data that runs off the end
    // reports how many bytes it got.
    const Case cases[] = {
        {2, 3, RV_OK, 2, "de"},                   // across the boundary
        {2, 5, RV_OK, 2, "fg"},                   // inside the last package
        {3, 1, RV_OK, 3, "bcd"},                  // inside the first package
        {4, 5, RV_ERROR_PARTIAL_DATA, 2, "fg"},   // runs off the end
        {7, 0, RV_OK, 7, "abcdefg"},
        {9, 0, RV_ERROR_PARTIAL_DATA, 7, "abcdefg"},
        {2, 7, RV_ERROR_PARTIAL_DATA, 99, ""},    // offset at the length
        {1, 40, RV_ERROR_PARTIAL_DATA, 99, ""},
    };
    for (const Case& c : cases) {
        OwnedChain chain{"abcd", "", "efg"};
        // Zeroed so that the copied bytes can be read as a terminated string.
        char out[16] = {};
        DWORD read = 99;
        EXPECT_EQ(c.rv, chain.Head().Peek(out, c.count, c.offset, &read)) << c.count << "@" << c.offset;
        EXPECT_EQ(c.read, read) << c.count << "@" << c.offset;
        EXPECT_EQ(c.bytes, std::string(out)) << c.count << "@" << c.offset;
        EXPECT_EQ("abcdefg", chain.Head().FlattenPackage());
    }
}

TEST(DataPackageTest, WriteFillsOnlyTheFirstPackage)
{
    CDataPackage first(6);
    CDataPackage second(10);
    first.Append(&second);
    // The space of the chain counts both packages, 6 + 10, although Write uses just the first.
    EXPECT_EQ(16u, first.GetPackageSpace());

    DWORD written = 0;
    // The four bytes that don't fit are not passed on to the second package; the caller has to
    // write them there.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, first.Write("0123456789", 10, &written));
    EXPECT_EQ(6u, written);
    EXPECT_EQ(0u, first.GetTopLevelSpace());
    EXPECT_EQ(10u, second.GetTopLevelSpace());
    EXPECT_EQ("012345", first.FlattenPackage());

    // A null source only moves the write pointer.
    EXPECT_EQ(RV_OK, second.Write(nullptr, 4, &written));
    // The bytes themselves stay as they were, which suits a caller that filled the block directly.
    EXPECT_EQ(4u, second.GetTopLevelLength());
}

TEST(DataPackageTest, DuplicatingCallerMemoryCopiesTheWholeStorage)
{
    char bytes[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    // Of the 10 bytes of storage 8 count as written; after skipping 3, "defgh" is unread and 2
    // bytes are free.
    CDataPackage package(10, bytes, CDataPackage::DONT_DELETE, 8);
    package.AdvanceTopLevelReadPtr(3);

    HeapChain copy(package.DuplicatePackage());
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(package.GetTopLevelReadPtr(), copy->GetTopLevelReadPtr());
    EXPECT_EQ("defgh", copy->FlattenPackage());
    EXPECT_EQ(2u, copy->GetTopLevelSpace());
    // The bytes in front of the read pointer and behind the write pointer are copied as well. The
    // copy's pointers keep their places within the block, so it has the same room as the original.
    EXPECT_EQ(std::string("abc"), std::string(copy->GetTopLevelReadPtr() - 3, 3));
    EXPECT_EQ(std::string("ij"), std::string(copy->GetTopLevelWritePtr(), 2));

    bytes[4] = 'X';  // the caller's memory may change or vanish
    EXPECT_EQ("defgh", copy->FlattenPackage());

    // The copy owns a blob now: duplicating it again shares that blob.
    HeapChain again(copy->DuplicatePackage());
    // Same address, so no second copy was made.
    EXPECT_EQ(copy->GetTopLevelReadPtr(), again->GetTopLevelReadPtr());
}

TEST(DataPackageTest, DuplicatingABlobPackageSharesTheBlob)
{
    CDataPackage package(8);
    package.Write("abcdef", 6);
    HeapChain copy(package.DuplicatePackage());
    EXPECT_EQ(package.GetTopLevelReadPtr(), copy->GetTopLevelReadPtr());
    // The duplicate takes over the original's bounds: 8 - 6 = 2 bytes of room in the shared block.
    EXPECT_EQ(2u, copy->GetTopLevelSpace());

    // Windows move independently.
    copy->AdvancePackageReadPtr(4);
    EXPECT_EQ("ef", copy->FlattenPackage());
    EXPECT_EQ("abcdef", package.FlattenPackage());
}

TEST(DataPackageTest, ASliceOfABlobHasNoRoomAndItsDuplicatesNeither)
{
    CSmartPointer<CBlobData> blob;
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(blob.ParaOut(), 10, "abcdefghij"));
    CDataPackage slice;
    // Starts at byte 2 and takes 5. The end of the window is set to the end of the slice and not
    // of the block, so the bytes h, i and j don't count as room.
    slice.Reset(blob.Get(), 2, 5);
    EXPECT_EQ("cdefg", slice.FlattenPackage());
    EXPECT_EQ(0u, slice.GetTopLevelSpace());
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, slice.Write("X", 1));

    // The bytes behind the slice belong to whoever fills the block: a
    // holder of a duplicate can neither see nor overwrite them.
    HeapChain copy(slice.DuplicatePackage());
    EXPECT_EQ(slice.GetTopLevelReadPtr(), copy->GetTopLevelReadPtr());
    EXPECT_EQ(0u, copy->GetTopLevelSpace());
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, copy->Write("X", 1));
    EXPECT_EQ("abcdefghij", std::string(blob->GetData(), 10));
    copy->RewindPackage(FALSE);
    // Rewinding for writing frees the slice's own 5 bytes and no more, beginning where the slice
    // begins.
    EXPECT_EQ(5u, copy->GetTopLevelSpace());
    EXPECT_EQ(slice.GetTopLevelReadPtr(), copy->GetTopLevelWritePtr());
}

TEST(DataPackageTest, DuplicatePackageCopiesEveryPackageInOrder)
{
    OwnedChain chain{"ab", "", "cde", "f"};
    // The duplicate starts at the read pointer of its original, so the skipped "a" is not in its
    // text.
    chain.Head().AdvancePackageReadPtr(1);
    HeapChain copy(chain.Head().DuplicatePackage());
    // The package without bytes is copied too, so both chains have the same shape.
    EXPECT_EQ(4u, ChainSize(copy.get()));
    EXPECT_EQ("bcdef", Flat(copy.get()));
    EXPECT_EQ("bcdef", chain.Head().FlattenPackage());
}

TEST(DataPackageTest, DisjointCutsTheChain)
{
    struct Case {
        DWORD start;
        std::string kept;
        std::string rest;
        size_t restPackages;
    };
    // A cut inside a package splits its window in two, so at 2 the rest is "cd", the empty package
    // and "efg". A cut at a package's end leaves that package whole. At the full length nothing
    // remains, and the result is null.
    const Case cases[] = {
        {0, "", "abcdefg", 3},  // the cut is in front of the first byte
        {2, "ab", "cdefg", 3},  // inside the first package
        {4, "abcd", "efg", 2},  // at the first package's end: the rest from its next on
        {5, "abcde", "fg", 1},
        {7, "abcdefg", "", 0},
    };
    for (const Case& c : cases) {
        OwnedChain chain{"abcd", "", "efg"};
        HeapChain rest(chain.Head().Disjoint(c.start));
        EXPECT_EQ(c.kept, chain.Head().FlattenPackage()) << c.start;
        EXPECT_EQ(c.rest, Flat(rest.get())) << c.start;
        EXPECT_EQ(c.restPackages, ChainSize(rest.get())) << c.start;
    }
}

TEST(DataPackageTest, DisjointDuplicatesTheCallersPackagesBehindTheCut)
{
    OwnedChain chain{"abcd", "efg", "hi"};
    LogCapture capture;
    HeapChain rest(chain.Head().Disjoint(4));
    // One line for each of the two packages behind the cut. They belong to the test, so the
    // returned chain can't own them and gets heap copies instead.
    EXPECT_EQ(2u, capture.Count("there are not DUPLICATED blocks behind the disjointed block."));
    EXPECT_EQ(nullptr, chain.Head().GetNext());
    EXPECT_EQ(nullptr, chain[1].GetNext());  // unlinked from the copies
    EXPECT_EQ("efghi", Flat(rest.get()));
    // The copies share the blobs of the packages they replace.
    EXPECT_EQ(chain[1].GetTopLevelReadPtr(), rest->GetTopLevelReadPtr());
}

TEST(DataPackageTest, DisjointKeepsHeapPackagesBehindTheCut)
{
    OwnedChain owned{"abcd", "efg", "hi"};
    HeapChain chain(owned.Head().DuplicatePackage());
    // Remembered before the cut to show that the very same package is handed over afterwards.
    CDataPackage* second = chain->GetNext();
    LogCapture capture;
    HeapChain rest(chain->Disjoint(4));
    EXPECT_EQ(second, rest.get());
    // Heap packages change chains without being copied, so nothing is logged.
    EXPECT_EQ(0u, capture.Count("CDataPackage"));
}

TEST(DataPackageTest, DisjointOfCallerMemoryCopiesAtTheCut)
{
    OwnedChain chain({"abcdef"}, OwnedChain::kCallerMemory);
    HeapChain rest(chain.Head().Disjoint(2));
    EXPECT_EQ("ab", chain.Head().FlattenPackage());
    EXPECT_EQ("cdef", Flat(rest.get()));
    // Memory of the caller can't be shared by a package that may outlive it, so the rest holds
    // bytes of its own.
    EXPECT_NE(chain.Head().GetTopLevelReadPtr() + 2, rest->GetTopLevelReadPtr());
}

TEST(DataPackageTest, DisjointBeyondTheLengthChangesNothing)
{
    OwnedChain chain{"abcd", "efg"};
    LogCapture capture;
    // The chain has 7 bytes, so 8 is out of range: the cut is refused and both packages stay
    // linked. A start of 7 would still be accepted.
    EXPECT_EQ(nullptr, chain.Head().Disjoint(8));
    EXPECT_EQ(1u, capture.Count("Assert failed: aStart <= GetPackageLength()"));
    EXPECT_EQ("abcdefg", chain.Head().FlattenPackage());
    EXPECT_EQ(&chain[1], chain.Head().GetNext());
}

// Every way of cutting and reading a chain of many small blocks gives back
// the original bytes.
TEST(DataPackageTest, ManySmallBlocksSurviveEverySplitPoint)
{
    std::vector<std::string> pieces;
    std::string original;
    for (int i = 0; i < 40; ++i) {
        std::string piece;
        for (int j = 0; j < i % 7; ++j) {  // sizes 0 to 6: empty packages too
            // Runs from 'A' to 'z' and starts over, so neighbouring bytes differ and a lost or
            // swapped byte shows. The 40 pieces add up to 115 bytes.
            piece.push_back(static_cast<char>('A' + original.size() % 58));
            original.push_back(piece.back());
        }
        pieces.push_back(piece);
    }
    for (OwnedChain::Storage storage : {OwnedChain::kBlob, OwnedChain::kCallerMemory}) {
        OwnedChain chain(pieces, storage);
        ASSERT_EQ(original, chain.Head().FlattenPackage());
        const DWORD length = chain.Head().GetPackageLength();
        // Both ends are included: at 0 the head is left without bytes, at the full length the tail
        // is.
        for (DWORD split = 0; split <= length; ++split) {
            // Every split works on new duplicates, since cutting and reading change the chain they
            // are called on.
            HeapChain head(chain.Head().DuplicatePackage());
            HeapChain tail(head->Disjoint(split));
            ASSERT_EQ(original.substr(0, split), head->FlattenPackage()) << split;
            ASSERT_EQ(original.substr(split), Flat(tail.get())) << split;

            HeapChain copy(chain.Head().DuplicatePackage());
            std::string front(split, '\0');
            std::string back(length - split, '\0');
            std::string peeked(length - split, '\0');
            if (split < length) {  // an offset at the end finds nothing, even for 0 bytes
                ASSERT_EQ(RV_OK, copy->Peek(&peeked[0], length - split, split, nullptr)) << split;
            }
            // The two reads consume the copy, so the peek at the same bytes has to come first. The
            // second read carries on where the first stopped, often in the middle of a package.
            ASSERT_EQ(RV_OK, copy->Read(&front[0], split, nullptr, TRUE)) << split;
            ASSERT_EQ(RV_OK, copy->Read(&back[0], length - split, nullptr, TRUE)) << split;
            ASSERT_EQ(original, front + back) << split;
            ASSERT_EQ(original.substr(split), peeked) << split;
        }
    }
}

TEST(DataPackageTest, AdvancePackageWritePtrFillsPackageAfterPackage)
{
    struct Case {
        DWORD count;
        int rv;
        DWORD done;
        DWORD firstLength;
        DWORD secondLength;
    };
    // The packages have room for 4 and 3 bytes. A count of 6 fills the first and puts 2 into the
    // second; 9 places 7 and reports partial data.
    const Case cases[] = {
        {3, RV_OK, 3, 3, 0},
        {4, RV_OK, 4, 4, 0},
        {6, RV_OK, 6, 4, 2},
        {9, RV_ERROR_PARTIAL_DATA, 7, 4, 3},  // what fitted stays placed
    };
    for (const Case& c : cases) {
        CDataPackage first(4);
        CDataPackage second(3);
        first.Append(&second);
        DWORD done = 99;
        EXPECT_EQ(c.rv, first.AdvancePackageWritePtr(c.count, &done)) << c.count;
        EXPECT_EQ(c.done, done) << c.count;
        EXPECT_EQ(c.firstLength, first.GetTopLevelLength()) << c.count;
        EXPECT_EQ(c.secondLength, second.GetTopLevelLength()) << c.count;
    }
}

TEST(DataPackageTest, AdvancePackageWritePtrRefusesZeroAndReadPackages)
{
    LogCapture capture;
    CDataPackage package(8, nullptr, 0, 4);
    DWORD done = 99;
    // A count of zero is refused and logged, unlike in Read, where asking for no bytes succeeds.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, package.AdvancePackageWritePtr(0, &done));
    EXPECT_EQ(0u, done);
    EXPECT_EQ(1u, capture.Count("Assert failed: aCount > dwNeedWrite"));

    package.AdvanceTopLevelReadPtr(1);
    // Once reading has begun, this call no longer moves the write pointer, even though 4 bytes are
    // free. The 3 unread bytes stay as they are.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, package.AdvancePackageWritePtr(2, &done));
    EXPECT_EQ(0u, done);
    EXPECT_EQ(3u, package.GetTopLevelLength());
    EXPECT_EQ(1u, capture.Count("CDataPackage::AdvancePackageWritePtr, can't advance. m_pBeginPtr="));
}

TEST(DataPackageTest, ReclaimGarbageDropsDrainedHeapPackages)
{
    OwnedChain owned{"ab", "cd", "ef"};
    HeapChain chain(owned.Head().DuplicatePackage());
    // Three bytes drain "ab" and take the "c", so the first package is garbage and the second is
    // not.
    chain->AdvancePackageReadPtr(3);
    CDataPackage* second = chain->GetNext();
    // The pointer gives up its package first, because the call frees drained packages, the head
    // among them. What comes back is the new head, which is then put under ownership again.
    EXPECT_EQ(second, chain.release()->ReclaimGarbage());
    chain.reset(second);
    EXPECT_EQ("def", chain->FlattenPackage());

    // All drained: every heap package goes, the one called on included.
    chain->AdvancePackageReadPtr(3);
    EXPECT_EQ(nullptr, chain.release()->ReclaimGarbage());  // ASan reports anything left
}

TEST(DataPackageTest, ReclaimGarbageSkipsTheCallersOwnPackages)
{
    OwnedChain owned{"ab", "cd"};
    owned.Head().AdvancePackageReadPtr(2);
    // The drained package is owned by the test, so it is passed over without being freed, and the
    // second is returned as the first with data.
    EXPECT_EQ(&owned[1], owned.Head().ReclaimGarbage());
}

TEST(DataPackageTest, DestroyPackageFreesHeapPackagesOnly)
{
    OwnedChain owned{"ab", "cd"};
    // The duplicate is made before it is linked, so it holds just "ab" and "cd". The chain now has
    // two packages of the test followed by two on the heap.
    owned[1].Append(owned.Head().DuplicatePackage());
    LogCapture capture;
    owned.Head().DestroyPackage();
    // One line for each of the test's two packages, which are left alone; the heap packages behind
    // them are freed.
    EXPECT_EQ(2u, capture.Count("Assert failed: OS_BIT_ENABLED(pMbMove->m_Flag, DUPLICATED)"));
}

TEST(DataPackageTest, FillIovDescribesNonEmptyPackages)
{
    OwnedChain chain{"abc", "", "de", "fghi"};
    struct Case {
        DWORD max;
        DWORD count;
        DWORD total;
        const CDataPackage* rest;
    };
    // With two entries, "abc" and "de" are described, 5 bytes, and `rest` names the package to go
    // on with. If everything fits, `rest` becomes null; with no entries it is the head.
    const Case cases[] = {
        {2, 2, 5, &chain[3]},
        {3, 3, 9, nullptr},
        {8, 3, 9, nullptr},
        {0, 0, 0, &chain.Head()},
    };
    for (const Case& c : cases) {
        iovec iov[8] = {};
        DWORD total = 99;
        const CDataPackage* rest = &chain[2];  // never an expected value
        EXPECT_EQ(c.count, chain.Head().FillIov(iov, c.max, total, rest)) << c.max;
        EXPECT_EQ(c.total, total) << c.max;
        EXPECT_EQ(c.rest, rest) << c.max;
    }
    iovec iov[3];
    DWORD total = 0;
    const CDataPackage* rest = nullptr;
    chain.Head().FillIov(iov, 3, total, rest);
    // The empty package uses up no entry, so the second entry describes the third package.
    EXPECT_EQ(chain[2].GetTopLevelReadPtr(), iov[1].iov_base);
    EXPECT_EQ(4u, iov[2].iov_len);
}

TEST(DataPackageTest, RewindRestoresTheSavedReadPointers)
{
    OwnedChain chain{"abc", "de"};
    chain.Head().AdvancePackageReadPtr(1);
    chain.Head().SavePackageReadPtr();
    // Drains both packages. Each has its own saved read pointer, so the rewind restores them both
    // and brings back "bcde" without the byte read before the save.
    chain.Head().AdvancePackageReadPtr(4);
    EXPECT_EQ(0u, chain.Head().GetPackageLength());
    chain.Head().RewindPackage(TRUE);
    EXPECT_EQ("bcde", chain.Head().FlattenPackage());
}

TEST(DataPackageTest, RewindWithoutSaveKeepsTheReadPointer)
{
    CDataPackage package(4, nullptr, 0, 4);
    package.AdvanceTopLevelReadPtr(1);
    LogCapture capture;
    package.RewindPackage(TRUE);
    // With no position saved, the assertion is logged and the read pointer stays where it is, 1
    // byte into 4.
    EXPECT_EQ(3u, package.GetTopLevelLength());
    EXPECT_EQ(1u, capture.Count("Assert failed: i->m_pSaveReadPtr || !i->m_pReadPtr"));
}

TEST(DataPackageTest, RewindForWritingEmptiesEveryPackage)
{
    OwnedChain chain{"abc", "de"};
    chain.Head().AdvancePackageReadPtr(2);
    chain.Head().SavePackageReadPtr();
    chain.Head().RewindPackage(FALSE);
    EXPECT_EQ(0u, chain.Head().GetPackageLength());
    // The full storage of both packages is free again, 3 + 2 bytes, including the part in front of
    // the old read pointers.
    EXPECT_EQ(5u, chain.Head().GetPackageSpace());
    // The saved position went with the data.
    LogCapture capture;
    chain.Head().RewindPackage(TRUE);
    EXPECT_EQ(0u, chain.Head().GetPackageLength());
    // One line for each package, as the rewind for writing cleared both saved positions.
    EXPECT_EQ(2u, capture.Count("Assert failed: i->m_pSaveReadPtr || !i->m_pReadPtr"));
}

TEST(DataPackageTest, UpdateOverwritesUnreadBytesInPlace)
{
    struct Case {
        std::string src;
        DWORD offset;
        int rv;
        std::string after;
    };
    // The offset counts from the read pointer, which has passed "a". At offset 2, "XY" replaces d
    // in the first package and e in the last. At offset 5 it would need 7 of the 6 unread bytes,
    // so nothing is changed.
    const Case cases[] = {
        {"XY", 2, RV_OK, "bcXYfg"},  // spans the packages
        {"XY", 3, RV_OK, "bcdXYg"},
        {"XYZ", 0, RV_OK, "XYZefg"},
        {"Z", 5, RV_OK, "bcdefZ"},
        {"XY", 5, RV_ERROR_INVALID_ARG, "bcdefg"},  // beyond the unread bytes
        {"", 0, RV_ERROR_INVALID_ARG, "bcdefg"},
    };
    for (const Case& c : cases) {
        OwnedChain chain{"abcd", "", "efg"};
        chain.Head().AdvancePackageReadPtr(1);
        EXPECT_EQ(c.rv, chain.Head().Update(c.src.data(), static_cast<DWORD>(c.src.size()), c.offset)) << c.src;
        EXPECT_EQ(c.after, chain.Head().FlattenPackage()) << c.src;
    }
    CDataPackage package(4, nullptr, 0, 4);
    EXPECT_EQ(RV_ERROR_INVALID_ARG, package.Update(nullptr, 1, 0));
    // In 32 bits 0xffffffff + 1 is 0 and would pass a comparison with the length, so the sum must
    // not wrap.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, package.Update("x", 1, 0xffffffff));  // no 32-bit wrap
}

TEST(DataPackageTest, AppendLinksBehindTheLastPackage)
{
    CDataPackage first(1, nullptr, 0, 1);
    CDataPackage second(1, nullptr, 0, 1);
    CDataPackage third(1, nullptr, 0, 1);
    // Appending null is accepted and changes nothing.
    first.Append(nullptr);
    EXPECT_EQ(nullptr, first.GetNext());
    first.Append(&second);
    first.Append(&third);
    EXPECT_EQ(&third, second.GetNext());

    // Relinking a member would close the chain into a loop.
    LogCapture capture;
    first.Append(&second);
    // The same holds for the head itself; both calls are logged and leave the chain with three
    // packages.
    first.Append(&first);
    EXPECT_EQ(2u, capture.Count("Assert failed: aMb != pMbMove"));
    EXPECT_EQ(nullptr, third.GetNext());
    EXPECT_EQ(3u, first.GetPackageLength());
}

// Append remembers the last package it linked, so building a chain is
// linear; cuts, frees and appends made through other packages of the chain
// must never leave it naming a package that left the chain (ASan sees a
// freed one).
TEST(DataPackageTest, AppendFindsTheLastPackageAfterTheChainChanged)
{
    // Makes a filled package on the heap. DUPLICATED marks it as one that the chain may free.
    auto heap = [](const std::string& text) {
        auto* package = new CDataPackage(static_cast<DWORD>(text.size()), nullptr, CDataPackage::DUPLICATED);
        package->Write(text.data(), static_cast<DWORD>(text.size()));
        return package;
    };
    // A local package, so the chain must not free it; the packages appended to it come from the
    // heap.
    CDataPackage head(1);
    head.Write("a", 1);
    for (const char* text : {"b", "c", "d"}) {
        head.Append(heap(text));
    }
    // The remembered package leaves with the cut.
    CDataPackage* cut = head.Disjoint(2);
    // The cut after "ab" took c and d away, and d was the package linked last. The append has to
    // find b as the new end.
    head.Append(heap("e"));
    EXPECT_EQ("abe", Flat(&head));
    EXPECT_EQ("cd", Flat(cut));
    cut->Append(heap("f"));
    EXPECT_EQ("cdf", Flat(cut));
    cut->DestroyPackage();

    // An append through a middle package moves the end.
    head.GetNext()->Append(heap("g"));
    // The append through b put g behind e, so h has to go behind g.
    head.Append(heap("h"));
    EXPECT_EQ("abegh", Flat(&head));

    // The remembered package freed.
    head.Disjoint(3)->DestroyPackage();
    // The cut at 3 removed g and h, which are freed by now. Following a remembered h here would
    // touch freed memory.
    head.Append(heap("i"));
    EXPECT_EQ("abei", Flat(&head));

    // A duplicate remembers its own last package.
    CDataPackage* copy = head.DuplicatePackage();
    copy->Append(heap("j"));
    EXPECT_EQ("abeij", Flat(copy));
    EXPECT_EQ(5u, ChainSize(copy));

    // A chain that already ends in this one's last package would loop.
    LogCapture capture;
    // This is e within a, b, e, i, j. Its last package is j, the same as that of the whole chain,
    // so linking it behind j would close a loop.
    CDataPackage* middle = copy->GetNext()->GetNext();
    copy->Append(middle);
    EXPECT_EQ(1u, capture.Count("Assert failed: aMb != pMbMove"));
    EXPECT_EQ("abeij", Flat(copy));
    copy->DestroyPackage();
    // Begins behind the head, which is a local variable; the three packages from there on are on
    // the heap.
    head.GetNext()->DestroyPackage();
}

// Blob counts are atomic: duplicates made and destroyed on other threads
// leave the count where it was.
TEST(DataPackageTest, DuplicatesCrossThreads)
{
    CSmartPointer<CBlobData> blob;
    ASSERT_EQ(RV_OK, CBlobData::CreateBlobData(blob.ParaOut(), 64, nullptr));
    CDataPackage package(blob.Get(), 0);
    package.AdvanceTopLevelWritePtr(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&package] {
            for (int i = 0; i < 2000; ++i) {
                // Each round takes a reference to the shared blob and gives it back at the end of
                // the loop body, 8000 times over the four threads.
                HeapChain copy(package.DuplicateTopLevel());
            }
        });
    }
    // Joined before the count is read, so no duplicate is alive at that point.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // One reference is held by `blob` and one by `package`. A lost update would leave another
    // number or free the block early.
    EXPECT_EQ(2u, blob->GetReference());
}
