/*
 * Checks that emptying the document cache deletes what the folder holds but keeps the folder
 * itself, and that refused paths lose nothing.
 */
#include "live/doc_cache_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

TEST(DocCacheFolderTest, EmptiesOnlyASafeAbsoluteFolderAndKeepsIt)
{
    TempFolder root;
    const std::string outside = root / "outside";
    std::filesystem::create_directories(outside);
    WriteWholeFile(outside + "/keep", "x");
    std::filesystem::create_directory_symlink(outside, root / "link");
    const std::string cache = root / "cache";
    std::filesystem::create_directories(cache + "/sub");
    WriteWholeFile(cache + "/sub/page.swf", "x");

    // The symlink and the .. path both lead to outside, so following either would delete keep; the
    // others are relative and empty.
    for (std::string folder : {root / "link", cache + "/../outside", std::string("outside"), std::string()})
        EXPECT_FALSE(EmptyDocCacheFolder(folder)) << folder;
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep"));

    // A variable, since the call rewrites it with a trailing slash.
    std::string folder = cache;
    EXPECT_TRUE(EmptyDocCacheFolder(folder));
    EXPECT_EQ(folder, cache + "/");
    EXPECT_TRUE(std::filesystem::is_empty(cache));
}
