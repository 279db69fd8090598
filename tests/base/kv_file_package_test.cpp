#include "base/kv_file_package.h"

#include <gtest/gtest.h>

#include <string>

#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_chain.h"

namespace {

// Everything from the current position, read in steps of `step` bytes.
std::string ReadRestOfPackageFile(IKVFile& file, size_t step)
{
    std::string out;
    std::string buffer(step, '\0');
    for (;;) {
        const size_t n = file.fread(reinterpret_cast<BYTE*>(&buffer[0]), step);
        if (n == 0) {
            return out;
        }
        out.append(buffer, 0, n);
    }
}

const std::string kPackageFileText = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

// Reads of every size cross the block borders, empty blocks included, and
// give the bytes in order.
TEST(KVFilePackageTest, ReadsAcrossBlocks)
{
    CPackageChain chain(kPackageFileText, {5, 0, 1, 7, 0, 0, 3});
    for (size_t step = 1; step <= kPackageFileText.size() + 1; ++step) {
        CSmartPointer<CKVFilePackage> file = new CKVFilePackage();
        ASSERT_EQ(RV_OK, file->Open(chain.Head()));
        EXPECT_EQ(kPackageFileText, ReadRestOfPackageFile(*file.Get(), step)) << step;
        EXPECT_TRUE(file->fEof());
        EXPECT_EQ(static_cast<off_t>(kPackageFileText.size()), file->ftell());
    }
    // The caller's chain is not consumed.
    EXPECT_EQ(kPackageFileText, chain.Head().FlattenPackage());
}

// The file keeps the blocks it reads: the caller's chain may go first.
TEST(KVFilePackageTest, OutlivesTheCallersChain)
{
    CSmartPointer<CKVFilePackage> file = new CKVFilePackage();
    {
        CPackageChain chain(kPackageFileText, {4});
        ASSERT_EQ(RV_OK, file->Open(chain.Head()));
    }
    EXPECT_EQ(kPackageFileText, ReadRestOfPackageFile(*file.Get(), 10));
}

// Seeks land inside any block, on its borders and at the end; a refused
// seek keeps the position.
TEST(KVFilePackageTest, SeeksFindTheirBlock)
{
    CPackageChain chain(kPackageFileText, {5, 0, 1, 7});
    CSmartPointer<CKVFilePackage> file = new CKVFilePackage();
    ASSERT_EQ(RV_OK, file->Open(chain.Head()));
    struct Case
    {
        long offset;
        int origin;
        int rv;
        off_t pos;
    };
    const Case cases[] = {
        {5, SEEK_SET, RV_OK, 5},     {1, SEEK_CUR, RV_OK, 6},       {-1, SEEK_CUR, RV_OK, 5},
        {-3, SEEK_END, RV_OK, 33},   {0, SEEK_END, RV_OK, 36},      {-36, SEEK_END, RV_OK, 0},
        {13, SEEK_SET, RV_OK, 13},   {37, SEEK_SET, RV_ERROR_INVALID_ARG, 13},
        {-14, SEEK_CUR, RV_ERROR_INVALID_ARG, 13}, {0, 3, RV_ERROR_INVALID_ARG, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rv, file->fseek(c.offset, c.origin)) << c.offset << "," << c.origin;
        ASSERT_EQ(c.pos, file->ftell()) << c.offset << "," << c.origin;
        EXPECT_EQ(kPackageFileText.substr(static_cast<size_t>(c.pos)), ReadRestOfPackageFile(*file.Get(), 4))
            << c.offset << "," << c.origin;
        ASSERT_EQ(RV_OK, file->fseek(static_cast<long>(c.pos), SEEK_SET));
    }
}

TEST(KVFilePackageTest, ReadOnlyWithoutAName)
{
    CPackageChain chain("abc", {2});
    CSmartPointer<CKVFilePackage> file = new CKVFilePackage();
    ASSERT_EQ(RV_OK, file->Open(chain.Head()));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->fopen("abc", "rb"));
    EXPECT_EQ("", file->GetFileName());
    LogCapture capture;
    EXPECT_EQ(static_cast<size_t>(-1), file->fwrite(std::string("x")));
    EXPECT_EQ(1u, capture.Count("Assert failed: read-only"));
    // Closing keeps the content.
    EXPECT_EQ(RV_OK, file->fclose());
    EXPECT_EQ("abc", ReadRestOfPackageFile(*file.Get(), 8));
}

TEST(KVFilePackageTest, EmptyChainIsAtItsEnd)
{
    CPackageChain chain("", {1});
    CSmartPointer<CKVFilePackage> file = new CKVFilePackage();
    ASSERT_EQ(RV_OK, file->Open(chain.Head()));
    EXPECT_TRUE(file->fEof());
    BYTE byte = 0;
    EXPECT_EQ(0u, file->fread(&byte, 1));
    EXPECT_EQ(RV_OK, file->fseek(0, SEEK_END));
}
