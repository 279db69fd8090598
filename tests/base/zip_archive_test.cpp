#include "base/zip_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/types.h"
#include "tests/support/temp_folder.h"

namespace {

// unzip extracts into the current folder, so each test works inside its own.
class ZipArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(0, chdir(m_folder.Path().c_str())); }
    void TearDown() override { ASSERT_EQ(0, chdir("/")); }

    TempFolder m_folder;
};

}  // namespace

TEST_F(ZipArchiveTest, RoundTripWithAndWithoutPassword)
{
    for (const std::string password : {"", "s3cret pass"}) {
        WriteWholeFile("note.txt", "some text\n");
        ASSERT_EQ(RV_OK, CompressFile("note.txt", "note.zip", password)) << password;
        ASSERT_EQ(0, unlink("note.txt"));
        ASSERT_EQ(RV_OK, DecompressFile("note.zip", "dest", password)) << password;
        EXPECT_EQ("some text\n", ReadWholeFile("note.txt")) << password;
        ASSERT_EQ(0, unlink("note.zip"));
    }
}

TEST_F(ZipArchiveTest, FailuresOfTheProgramsAreReported)
{
    EXPECT_EQ(RV_ERROR_FAILURE, CompressFile("missing.txt", "out.zip", ""));
    EXPECT_EQ(RV_ERROR_FAILURE, DecompressFile("missing.zip", "dest", ""));

    WriteWholeFile("note.txt", "text");
    ASSERT_EQ(RV_OK, CompressFile("note.txt", "locked.zip", "right"));
    ASSERT_EQ(0, unlink("note.txt"));
    EXPECT_EQ(RV_ERROR_FAILURE, DecompressFile("locked.zip", "", "wrong"));
    EXPECT_FALSE(std::filesystem::exists("note.txt"));
}

TEST_F(ZipArchiveTest, NothingToRunWithoutPasswordAndSecondArgument)
{
    EXPECT_EQ(RV_OK, DecompressFile("missing.zip", "", ""));
}

TEST_F(ZipArchiveTest, FoldersAndSingleMembersAreNotUnpackedOrPacked)
{
    WriteWholeFile("note.txt", "text");
    ASSERT_EQ(RV_OK, CompressFile("note.txt", "note.zip", ""));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, DecompressFile2Path("note.zip", "dest", ""));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, DecompressOneFile("note.zip", "note.txt", ""));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, CompressPath2File(".", "all.zip", ""));
    EXPECT_FALSE(std::filesystem::exists("dest") || std::filesystem::exists("all.zip"));
}
