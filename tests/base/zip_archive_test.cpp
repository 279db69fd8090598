#include "base/zip_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/child_process.h"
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

// The traditional encryption checks a password by one byte: one wrong
// password in 256 gets past it and unzip then writes the member before it
// finds its CRC wrong. Such a password unpacks nothing.
TEST_F(ZipArchiveTest, AWrongPasswordPastTheEncryptionCheckUnpacksNothing)
{
    WriteWholeFile("note.txt", "text");
    ASSERT_EQ(RV_OK, CompressFile("note.txt", "locked.zip", "right"));
    ASSERT_EQ(0, unlink("note.txt"));
    // unzip -t answers 82 for a password the check refuses, 2 for one past it
    // whose member then fails its CRC.
    std::string past;
    for (int i = 0; i < 4000 && past.empty(); ++i) {
        const std::string password = "wrong" + std::to_string(i);
        if (RunChildProcess({"unzip", "-qq", "-t", "-P", password, "locked.zip"}) == 2) {
            past = password;
        }
    }
    ASSERT_FALSE(past.empty()) << "no password of 4000 got past the check";
    EXPECT_EQ(RV_ERROR_FAILURE, DecompressFile("locked.zip", "", past));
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
