// Folder emptying, file copying and the cache folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/util_api.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_capture.h"

namespace fs = std::filesystem;

namespace {

// dir/{a.txt, sub/{b.txt, deeper/c, filelink -> outside/keep}, link -> outside}
void MakeTree(const TempFolder& folder)
{
    fs::create_directories(folder / "dir/sub/deeper");
    fs::create_directories(folder / "outside");
    WriteWholeFile(folder / "outside/keep", "keep");
    WriteWholeFile(folder / "dir/a.txt", "a");
    WriteWholeFile(folder / "dir/sub/b.txt", "b");
    WriteWholeFile(folder / "dir/sub/deeper/c", "c");
    // Both links lead out of the tree to be emptied, one to a folder and one to a file. If removal
    // followed either, outside/keep would be lost.
    fs::create_directory_symlink(folder / "outside", folder / "dir/link");
    fs::create_symlink(folder / "outside/keep", folder / "dir/sub/filelink");
}

}  // namespace

TEST(UtilApiFileTest, RemoveAllFilesNeverFollowsSymlinks)
{
    TempFolder folder;
    MakeTree(folder);
    // With FALSE the folder itself stays and only its contents go. The links inside are removed as
    // entries, while their targets remain.
    EXPECT_EQ(RV_OK, CUtilAPI::RemoveAllFiles(folder / "dir", FALSE));
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    EXPECT_TRUE(fs::is_empty(folder / "dir"));
    EXPECT_EQ("keep", ReadWholeFile(folder / "outside/keep"));

    // The first round emptied dir, so the tree is built again. This time the path ends in a slash
    // and TRUE asks for the folder itself to go too.
    MakeTree(folder);
    EXPECT_EQ(RV_OK, CUtilAPI::RemoveAllFiles(folder / "dir/", TRUE));
    EXPECT_FALSE(fs::exists(folder / "dir"));
    EXPECT_EQ("keep", ReadWholeFile(folder / "outside/keep"));
}

TEST(UtilApiFileTest, RemoveAllFilesRefusals)
{
    TempFolder folder;
    MakeTree(folder);
    LogCapture capture;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::RemoveAllFiles("", TRUE));
    EXPECT_EQ(1u, capture.Count("Assert failed: path.length() > 0"));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::RemoveAllFiles(folder / "dir/link", FALSE));  // a symlink
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::RemoveAllFiles(folder / "missing", FALSE));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::RemoveAllFiles(folder / "dir/a.txt", FALSE));  // not a folder
    // From here "dir" does name an existing folder, so the refusal below can only come from the
    // path being relative.
    ASSERT_EQ(0, chdir(folder.Path().c_str()));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::RemoveAllFiles("dir", FALSE));  // relative
    // The working folder belongs to the whole process, so it is moved out of the temporary folder
    // before that goes away.
    ASSERT_EQ(0, chdir("/"));
    EXPECT_EQ("keep", ReadWholeFile(folder / "outside/keep"));
    EXPECT_EQ("a", ReadWholeFile(folder / "dir/a.txt"));
}

// The root is refused however it is spelled. Checked in a fresh process
// chrooted to a test folder, so that a regression could only empty that
// folder; a fresh process, not a fork, because other threads of this one may
// hold the logger's lock.
TEST(UtilApiFileTest, RemoveAllFilesRefusesTheRoot)
{
    // chroot needs privileges, so without them the test is skipped instead of failing.
    if (geteuid() != 0) {
        GTEST_SKIP() << "chroot needs root";
    }
    SharedTempFolder folder;
    WriteWholeFile(folder / "canary", "alive");
    // The leak check at exit reads /proc, which the chroot hides.
    const char* asan = getenv("ASAN_OPTIONS");
    // The option goes at the end because a later setting overrides an earlier one, and the options
    // already set are kept.
    const std::string noLeakCheck = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    RunInFreshProcess({{"ASAN_OPTIONS", noLeakCheck}}, [&] {
        // chroot does not change the working folder, so the chdir must follow it. Without that,
        // "." in the list below would not name the new root.
        ASSERT_EQ(0, chroot(folder.Path().c_str()));
        ASSERT_EQ(0, chdir("/"));
        for (const char* root : {"/", "//", "/.", "/..", "/./", "."}) {
            EXPECT_EQ(RV_ERROR_INVALID_ARG, CUtilAPI::RemoveAllFiles(root, FALSE)) << root;
        }
    });
    // Read by the parent, which was never chrooted, so the ordinary path still works.
    EXPECT_EQ("alive", ReadWholeFile(folder / "canary"));
}

TEST(UtilApiFileTest, CopyFile)
{
    TempFolder folder;
    // The odd 17 bytes keep the size from being a multiple of any usual buffer size, so the last
    // read is a short one.
    std::string data(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        // i * 31 alone repeats every 256 bytes. Adding i / 4093 shifts the pattern, so that data
        // 4096 bytes apart differs and a misplaced block shows up.
        data[i] = static_cast<char>(i * 31 + i / 4093);
    }
    const std::string from = folder / "from";
    const std::string to = folder / "to";
    WriteWholeFile(from, data);
    ASSERT_EQ(0, chmod(from.c_str(), 0640));

    EXPECT_TRUE(CUtilAPI::CopyFile(from, to, FALSE));
    EXPECT_EQ(data, ReadWholeFile(to));
    struct stat st;
    ASSERT_EQ(0, stat(to.c_str(), &st));
    // The copy takes over the permission bits of the source, 0640 here.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    // No extra file with the suffix .1 may remain beside the copy.
    EXPECT_FALSE(CUtilAPI::IsFileExist(to + ".1"));

    WriteWholeFile(to, "existing");
    // TRUE as the last argument means that an existing target makes the copy fail and keeps its
    // contents; FALSE replaces them.
    EXPECT_FALSE(CUtilAPI::CopyFile(from, to, TRUE));
    EXPECT_EQ("existing", ReadWholeFile(to));
    EXPECT_TRUE(CUtilAPI::CopyFile(from, to, FALSE));
    EXPECT_EQ(data, ReadWholeFile(to));

    // An empty source is a valid copy and must leave the target empty, not with its 3 MB of old
    // data.
    WriteWholeFile(from, "");
    EXPECT_TRUE(CUtilAPI::CopyFile(from, to, FALSE));
    EXPECT_EQ("", ReadWholeFile(to));

    EXPECT_FALSE(CUtilAPI::CopyFile(folder / "missing", to, FALSE));
    // Missing parent folders of the target are not created; the copy fails.
    EXPECT_FALSE(CUtilAPI::CopyFile(from, folder / "no/such/folder", FALSE));
    EXPECT_TRUE(CUtilAPI::IsFileExist(from));
    EXPECT_FALSE(CUtilAPI::IsFileExist(folder / "missing"));
}

TEST(UtilApiFileTest, CacheFolderUnderTheRunFolder)
{
    SharedTempFolder home;
    // The variable is set for the fresh process only, so the run folder of the test process is not
    // affected.
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [&] {
        EXPECT_EQ(home / "cache", CUtilAPI::GetCacheTmpPath());
        // The test never creates this folder, so asking for the path must have done it.
        EXPECT_TRUE(fs::is_directory(home / "cache"));
        EXPECT_STREQ("/tmp", CUtilAPI::GetMaxFreeSpaceDisk());
        EXPECT_FALSE(CUtilAPI::IsUSBDisk("/tmp"));
    });
}
