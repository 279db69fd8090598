// The blocks stream transports read into: slices keep their bytes while
// they are held, and a block comes back once every slice of it is gone.
#include "net/receive_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/data_package_ptr.h"

namespace {

// Fills the next room with `length` copies of `fill` and returns the slice.
std::unique_ptr<CDataPackage> ReceiveSlice(CReceiveBlocks& blocks, DWORD length, char fill)
{
    DWORD room = 0;
    char* at = blocks.Room(room);
    EXPECT_NE(nullptr, at);
    EXPECT_GE(room, length);
    std::memset(at, fill, length);
    auto slice = std::make_unique<CDataPackage>();
    blocks.Take(length, *slice);
    return slice;
}

}  // namespace

TEST(ReceiveBlocks, OfferedRoomStaysWithinTheBounds)
{
    CReceiveBlocks blocks;
    for (int i = 0; i < 20; ++i) {
        DWORD room = 0;
        ASSERT_NE(nullptr, blocks.Room(room));
        EXPECT_GE(room, CReceiveBlocks::kMinRoom);
        EXPECT_LE(room, CReceiveBlocks::kMaxRead);
        CDataPackage slice;
        blocks.Take(room - 1000, slice);
        EXPECT_EQ(room - 1000, slice.GetPackageLength());
        EXPECT_EQ(0u, slice.GetTopLevelSpace());
    }
}

TEST(ReceiveBlocks, HeldSlicesKeepTheirBytesWhileLaterReadsGoOn)
{
    CReceiveBlocks blocks;
    const DWORD length = CReceiveBlocks::kMinRoom;
    std::vector<CDataPackagePtr> held;
    // More than every kept block holds: some blocks must be new.
    const int reads = static_cast<int>(CReceiveBlocks::kKeptBlocks * CReceiveBlocks::kBlockSize / length) * 2;
    for (int i = 0; i < reads; ++i) {
        const std::unique_ptr<CDataPackage> slice = ReceiveSlice(blocks, length, static_cast<char>('a' + i % 26));
        // As a sink does that keeps the bytes: a duplicate, the read's package goes.
        held.emplace_back(slice->DuplicatePackage());
    }
    for (int i = 0; i < reads; ++i) {
        EXPECT_EQ(std::string(length, static_cast<char>('a' + i % 26)), held[i]->FlattenPackage()) << "read " << i;
    }
}

TEST(ReceiveBlocks, ABlockNobodyHoldsIsFilledAgain)
{
    static_assert(CReceiveBlocks::kBlockSize == 2 * CReceiveBlocks::kMaxRead, "two whole reads fill a block");
    CReceiveBlocks blocks;
    // Whole reads through every kept block and back to the first, holding nothing.
    std::vector<const char*> starts;
    for (size_t i = 0; i <= CReceiveBlocks::kKeptBlocks; ++i) {
        starts.push_back(ReceiveSlice(blocks, CReceiveBlocks::kMaxRead, 'a')->GetTopLevelReadPtr());
        ReceiveSlice(blocks, CReceiveBlocks::kMaxRead, 'b');
    }
    for (size_t i = 1; i < CReceiveBlocks::kKeptBlocks; ++i) {
        EXPECT_NE(starts.front(), starts[i]);
    }
    EXPECT_EQ(starts.front(), starts.back());

    // A held slice keeps its block out of use.
    const std::unique_ptr<CDataPackage> kept = ReceiveSlice(blocks, 10, 'k');
    const char* keptAt = kept->GetTopLevelReadPtr();
    for (size_t i = 0; i <= 4 * CReceiveBlocks::kKeptBlocks; ++i) {
        DWORD room = 0;
        const char* at = blocks.Room(room);
        EXPECT_FALSE(at <= keptAt && keptAt < at + room);
        ReceiveSlice(blocks, room, 'x');
    }
    EXPECT_EQ(std::string(10, 'k'), kept->FlattenPackage());
}
