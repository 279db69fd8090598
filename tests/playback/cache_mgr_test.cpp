// The cache of fetched recordings: least-recently-used removal through the
// list file, and what the list and the names may not do; the record XML's
// file routines.
#include "playback/cache/cache_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/types.h"
#include "playback/cache/file_data.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class CacheMgrTest : public ::testing::Test
{
protected:
    void MakeFolders(const std::vector<std::string>& names)
    {
        // Folders that already exist are accepted, so a test can call this again to restore what
        // an earlier round removed.
        for (const std::string& name : names) {
            fs::create_directories(root / name);
            WriteWholeFile(root / name + "/record.xml", "<conf/>");
        }
    }
    // The folder names of the list file, in its order.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> names;
        // split drops empty pieces, so the newline at the end of the list does not count as an
        // empty line.
        for (const std::string& line : split(ReadWholeFile(root / CacheMgr::kListFile), '\n')) {
            const std::vector<std::string> pieces = split(line, ' ');
            EXPECT_EQ(2u, pieces.size()) << line;
            names.push_back(pieces.back());
        }
        return names;
    }

    TempFolder root;
};

TEST_F(CacheMgrTest, LeastRecentlyUsedFoldersGoBeyondTheLimit)
{
    struct Case
    {
        std::string added;
        std::vector<std::string> kept;
    };
    // The limit is 2 and the list runs from oldest to newest. Adding D makes four folders, so A
    // and B go. Adding B, which is already listed, moves it to the end as the newest, so only A
    // goes and C stays ahead of B.
    for (const Case& c : {Case{"D", {"C", "D"}}, Case{"B", {"C", "B"}}}) {
        MakeFolders({"A", "B", "C"});
        WriteWholeFile(root / CacheMgr::kListFile, "100 A\n200 B\n300 C\n");
        CacheMgr cache(root.Path(), 2);
        EXPECT_EQ(root / c.added + "/", cache.AddNewDir(c.added));
        EXPECT_EQ(c.kept, Listed()) << c.added;
        for (const char* name : {"A", "B", "C", "D"}) {
            const bool kept = std::find(c.kept.begin(), c.kept.end(), std::string(name)) != c.kept.end();
            EXPECT_EQ(kept, fs::exists(root / std::string(name))) << c.added << " " << name;
        }
        // The folder added in this round must not be found by the next one: with B added, D is
        // expected to be absent. MakeFolders restores the others.
        fs::remove_all(root / c.added);
    }
}

TEST_F(CacheMgrTest, FoldersAddedInOneSecondAreRemovedInNameOrder)
{
    // Every round uses a new CacheMgr, so what is known of the earlier folders comes from the list
    // file and not from memory. The third addition exceeds the limit of 2, and with equal times
    // the name decides that a is removed.
    for (const char* name : {"a", "b", "c"}) {
        CacheMgr(root.Path(), 2).AddNewDir(name);
    }
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), Listed());
}

TEST_F(CacheMgrTest, ALimitOfZeroKeepsTheFolderBeingAdded)
{
    MakeFolders({"old"});
    WriteWholeFile(root / CacheMgr::kListFile, "100 old\n");
    // Taken literally, a limit of 0 would also remove the folder just made, and the caller would
    // get a path that no longer exists.
    CacheMgr cache(root.Path(), 0);
    const std::string folder = cache.AddNewDir("new");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(root / "old"));
    EXPECT_EQ(std::vector<std::string>{"new"}, Listed());
}

TEST_F(CacheMgrTest, ListsAndNamesThatWouldLeaveTheRootAreRefused)
{
    TempFolder outside;
    WriteWholeFile(outside / "keep", "x");
    // A relative path that climbs out of the cache root to the other temporary folder. It serves
    // both as a list entry and as a name to add.
    const std::string escape = "../" + fs::path(outside.Path()).filename().string();
    struct Case
    {
        const char* name;
        std::string list;
    };
    const std::vector<Case> cases = {
        {"escaping entry", "100 " + escape + "\n200 A\n"},
        {"three pieces", "100 A x\n"},
        {"one piece", "100\n"},
    };
    // The limit of 0 would remove every folder the list names except B. In the first case A has a
    // valid line of its own after the bad one, so its survival shows that a single bad line
    // discards the good ones too.
    for (const Case& c : cases) {
        MakeFolders({"A"});
        WriteWholeFile(root / CacheMgr::kListFile, c.list);
        CacheMgr cache(root.Path(), 0);
        cache.AddNewDir("B");
        // The list was dropped whole: A is no longer known, so it stays.
        EXPECT_TRUE(fs::exists(root / "A")) << c.name;
        EXPECT_EQ(std::vector<std::string>{"B"}, Listed()) << c.name;
    }
    EXPECT_TRUE(fs::exists(outside / "keep"));

    CacheMgr cache(root.Path(), 2);
    // A refused name gives an empty path. A space is refused as well because it separates the time
    // from the name in the list file.
    for (const std::string& name : {escape, std::string("a/b"), std::string(""), std::string("with space")}) {
        EXPECT_EQ("", cache.AddNewDir(name)) << name;
    }
    for (const std::string& base : {std::string(""), std::string("/"), std::string("relative/cache")}) {
        EXPECT_EQ("", CacheMgr(base, 2).AddNewDir("x")) << base;
    }
    // Refusal has to come before any folder is made: an empty base or a bare slash joined with x
    // would end up at the root of the file system.
    EXPECT_FALSE(fs::exists("/x/"));
    EXPECT_FALSE(fs::exists("relative"));
}

TEST(FileDataTest, WholeFilesAndPieces)
{
    TempFolder folder;
    const std::string path = folder / "record.xml";
    // Saving nothing counts as success but creates no file.
    EXPECT_EQ(RV_OK, SaveFileData(path, ""));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(HasFileData(path));
    EXPECT_EQ(RV_OK, SaveFileData(path, "<conf/>"));
    // The temporary name beside the target must be gone once the save has succeeded.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_TRUE(HasFileData(path));
    std::string data = "old";
    EXPECT_EQ(RV_OK, GetFileData(path, data));
    EXPECT_EQ("<conf/>", data);
    EXPECT_EQ(RV_ERROR_FAILURE, GetFileData(folder / "missing", data));
    EXPECT_EQ(RV_ERROR_FAILURE, SaveFileData(folder / "no/such/folder", "x"));
    // An empty file counts as having no data, yet reading it succeeds and clears the caller's
    // string.
    WriteWholeFile(path, "");
    EXPECT_FALSE(HasFileData(path));
    EXPECT_EQ(RV_OK, GetFileData(path, data));
    EXPECT_EQ("", data);

    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), split("\n\na\nb\n\nc\n", '\n'));
    EXPECT_TRUE(split("", ' ').empty());
}

}  // namespace
