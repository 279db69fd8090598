#include "base/temp_file_mgr.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "tests/support/fresh_process.h"
#include "tests/support/func_msg.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::string MakeFile(const TempFolder& folder, const std::string& name, time_t modifiedSecondsAgo)
{
    const std::string path = folder / name;
    WriteWholeFile(path, "data");
    SetModifiedSecondsAgo(path, modifiedSecondsAgo);
    return path;
}

int OnManagerThread(CTempFileMgr& mgr, std::function<int()> work)
{
    return RunOnThread(mgr.GetTaskThread(), std::move(work));
}

// Runs one expiry pass on the manager's thread (cancelling a name never
// scheduled) and returns how many entries were listed before it.
size_t PassAndCountListed(CTempFileMgr& mgr)
{
    const std::string probe = "/nothing/scheduled/here";
    LogCapture capture;
    OnManagerThread(mgr, [&] { return mgr.UnRemoveFile(probe, FALSE); });
    const std::vector<std::string> lines = capture.Matching("strFileName=" + probe + ",size=");
    EXPECT_EQ(1u, lines.size());
    if (lines.empty()) {
        return 0;
    }
    const std::string& line = lines.back();
    return std::stoul(line.substr(line.find(",size=") + 6));
}

}  // namespace

TEST(TempFileMgrTest, NoDelayRemovesOnTheCallingThread)
{
    TempFolder folder;
    CTempFileMgr mgr;
    const std::string file = MakeFile(folder, "file", 0);
    EXPECT_EQ(RV_OK, mgr.RemoveFile(file, FALSE, 0));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(RV_ERROR_FAILURE, mgr.RemoveFile(file, FALSE, 0));

    fs::create_directories(folder / "dir/sub");
    WriteWholeFile(folder / "dir/sub/x", "x");
    EXPECT_EQ(RV_OK, mgr.RemoveFile(folder / "dir//", TRUE, 0));
    EXPECT_FALSE(fs::exists(folder / "dir"));

    LogCapture capture;
    EXPECT_EQ(RV_ERROR_FAILURE, mgr.RemoveFile("", FALSE, 0));
    EXPECT_EQ(RV_ERROR_FAILURE, mgr.RemoveFile("///", TRUE, 10));  // never the root folder
    EXPECT_EQ(2u, capture.Count("Assert failed: nLen > 0"));
    EXPECT_EQ(RV_OK, mgr.UnRemoveFile("", TRUE));
    EXPECT_EQ(1u, capture.Count("Assert failed: !strFileName.empty()"));
}

// One pass per scheduling or cancelling call: a due entry is removed once
// its file has been quiet for two minutes, and given up at its sixth failure.
TEST(TempFileMgrTest, DueEntriesWaitForQuietFilesAndGiveUpAfterSixFailures)
{
    TempFolder folder;
    CTempFileMgr mgr;
    const std::string old = MakeFile(folder, "old", 600);
    const std::string recent = MakeFile(folder, "recent", 60);
    const std::string missing = folder / "missing";
    fs::create_directories(folder / "dir/sub");
    WriteWholeFile(folder / "dir/sub/x", "x");
    SetModifiedSecondsAgo(folder / "dir", 600);
    const std::string later = MakeFile(folder, "later", 600);

    const time_t scheduled = time(nullptr);
    OnManagerThread(mgr, [&] {
        EXPECT_EQ(RV_OK, mgr.RemoveFile(old, FALSE, 1));
        EXPECT_EQ(RV_OK, mgr.RemoveFile(recent, FALSE, 1));
        EXPECT_EQ(RV_OK, mgr.RemoveFile(missing, FALSE, 1));
        EXPECT_EQ(RV_OK, mgr.RemoveFile(folder / "dir/", TRUE, 1));
        EXPECT_EQ(RV_OK, mgr.RemoveFile(folder / "dir", TRUE, 3600));  // already listed: stays due
        EXPECT_EQ(RV_OK, mgr.RemoveFile(later, FALSE, 3600));
        return RV_OK;
    });
    EXPECT_TRUE(fs::exists(old));
    while (time(nullptr) <= scheduled + 1) {
        usleep(50 * 1000);
    }

    EXPECT_EQ(5u, PassAndCountListed(mgr));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(folder / "dir"));
    EXPECT_TRUE(fs::exists(recent));
    EXPECT_TRUE(fs::exists(later));

    SetModifiedSecondsAgo(recent, 180);  // two minutes on
    EXPECT_EQ(3u, PassAndCountListed(mgr));
    EXPECT_FALSE(fs::exists(recent));

    // The missing file failed at passes 1 and 2; it goes at pass 6.
    for (int pass = 3; pass <= 6; ++pass) {
        EXPECT_EQ(2u, PassAndCountListed(mgr)) << "before pass " << pass;
    }
    EXPECT_EQ(1u, PassAndCountListed(mgr));
    EXPECT_TRUE(fs::exists(later));
}

// Calls from other threads take effect on the manager's thread in the order
// they were made; destroying the manager removes what is still listed.
TEST(TempFileMgrTest, CancelledEntriesSurviveAndTheRestGoWithTheManager)
{
    TempFolder folder;
    const std::string kept = MakeFile(folder, "kept", 600);
    const std::string dropped = MakeFile(folder, "dropped", 600);
    fs::create_directories(folder / "dir");
    WriteWholeFile(folder / "dir/x", "x");
    {
        CTempFileMgr mgr;
        EXPECT_EQ(RV_OK, mgr.RemoveFile(kept, FALSE, 3600));
        EXPECT_EQ(RV_OK, mgr.RemoveFile(dropped, FALSE, 3600));
        EXPECT_EQ(RV_OK, mgr.RemoveFile(folder / "dir", TRUE, 3600));
        EXPECT_EQ(RV_OK, mgr.UnRemoveFile(kept, FALSE));
        // Cancelling a folder empties it and keeps it, also when named with a slash.
        EXPECT_EQ(RV_OK, mgr.UnRemoveFile(folder / "dir/", TRUE));
        EXPECT_EQ(1u, PassAndCountListed(mgr));
        EXPECT_TRUE(fs::exists(dropped));
    }
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(dropped));
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    EXPECT_TRUE(fs::is_empty(folder / "dir"));
}

TEST(TempFileMgrTest, TheSingletonRemovesItsEntriesAtProcessExit)
{
    SharedTempFolder folder;
    const std::string file = folder / "file";
    WriteWholeFile(file, "data");
    RunInFreshProcess({}, [&] { EXPECT_EQ(RV_OK, CTempFileMgr::Instance()->RemoveFile(file, FALSE, 3600)); });
    EXPECT_FALSE(fs::exists(file));
}
