/*
 * Checks the path rules that keep files inside a given folder. Two predicates judge the text of a
 * relative name and of a folder, and IsSafeNameIn adds the length limits for the two together.
 * MakeFoldersOf creates the levels a name needs, and is tested on a real directory tree because
 * links and existing files matter there.
 */
#include "base/safe_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_folder.h"

TEST(SafePathTest, AcceptsOnlyNamesThatStayInsideTheFolder)
{
    struct Case
    {
        std::string name;
        BOOL safe;
    };
    // Two dots count only as a whole path level, so "..flv" and "a..b/c" pass. "sub/.." is refused
    // although it would lead back to the folder itself. Backslashes, control characters and
    // embedded zero bytes are refused as well.
    const Case cases[] = {
        {"a.flv", TRUE},
        {"sub/b.flv", TRUE},
        {"..flv", TRUE},
        {"a..b/c", TRUE},
        {"./a.flv", TRUE},
        {"", FALSE},
        {"/etc/passwd", FALSE},
        {"..", FALSE},
        {"../a.flv", FALSE},
        {"sub/../../a.flv", FALSE},
        {"sub/..", FALSE},
        {"a\\..\\b", FALSE},
        {std::string("a\nb"), FALSE},
        {std::string("a\x7f"), FALSE},
        {std::string("a\0b", 3), FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.safe, IsSafeRelativePath(c.name)) << c.name;
    }
}

TEST(SafePathTest, FoldersMayBeAbsoluteButNotClimbOut)
{
    struct Case
    {
        std::string path;
        BOOL safe;
    };
    // Absolute paths are allowed here, but the bare root is not, while a doubled leading slash
    // before a real name is.
    const Case cases[] = {
        {"/data/hls/", TRUE}, {"/data/hls", TRUE},   {"hls", TRUE},         {"//data", TRUE},
        {"", FALSE},          {"/", FALSE},          {"/data/../etc", FALSE}, {"/data/..", FALSE},
        {"/da\tta", FALSE},   {"C:\\data", FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.safe, IsSafeFolderPath(c.path)) << c.path;
    }
}

namespace {

// Twenty-one folder levels, then a file name of that many bytes (a file
// system takes 255 at most).
std::string DeepNameEndingIn(size_t lastLength)
{
    // The levels d0/ to d20/ take 74 bytes, so a last part of 255 gives a name of 329. It is still
    // accepted, which shows that the 255 limit applies to each level and not to the whole name.
    std::string name;
    for (int level = 0; level < 21; ++level) {
        name += "d" + std::to_string(level) + "/";
    }
    return name + std::string(lastLength, 'n');
}

// A name of that many bytes in levels of 100.
std::string NameOfLength(size_t length)
{
    std::string name(length, 'a');
    // Slashes at 100, 201, 302 and so on leave 100 bytes between them, so only the total length
    // can make such a name fail.
    for (size_t slash = 100; slash < length; slash += 101) {
        name[slash] = '/';
    }
    return name;
}

}  // namespace

TEST(SafePathTest, ANameFitsItsFolderWhenEveryLevelAndTheWholeDo)
{
    const std::string folder = "/data/rec";
    struct Case
    {
        std::string name;
        BOOL fits;
    };
    // The folder has 9 bytes. With a separator, a name of 4085 and the terminator that makes
    // exactly 4096, and one byte more is refused.
    const Case cases[] = {
        {"hls/5_1.png.1", TRUE},
        {DeepNameEndingIn(255), TRUE},
        {DeepNameEndingIn(256), FALSE},
        {std::string(256, 'n') + "/p.png", FALSE},
        {"../p.png", FALSE},
        // The whole path within PATH_MAX (4096, its terminator included).
        {NameOfLength(4096 - folder.size() - 2), TRUE},
        {NameOfLength(4096 - folder.size() - 1), FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fits, IsSafeNameIn(folder, c.name)) << c.name.size() << " " << c.name.substr(0, 40);
        // A trailing slash on the folder must not change the answer, even at the limit: the
        // separator is counted once.
        EXPECT_EQ(c.fits, IsSafeNameIn(folder + "/", c.name)) << c.name.size() << " " << c.name.substr(0, 40);
    }
}

TEST(SafePathTest, TheFoldersANameHoldsAreMadeInsideTheFolderOnly)
{
    namespace fs = std::filesystem;
    TempFolder root;
    const std::string folder = root / "cache";
    fs::create_directories(root / "elsewhere");
    WriteWholeFile(root / "file", "");
    fs::create_directories(folder);
    WriteWholeFile(folder + "/taken", "a file");
    // A link that looks like a subfolder but leads to a sibling of the folder. Following it would
    // create directories outside.
    fs::create_directory_symlink(root / "elsewhere", folder + "/away");
    struct Case
    {
        std::string folder;
        std::string name;
        BOOL made;
        const char* folderMade;  // a folder there afterwards, if any
    };
    // The cases share one tree and run in order, so folders made by earlier ones are still there
    // for later ones. Every level before the last slash is made, which is why "dir/" creates dir,
    // while "p1.swf" needs none.
    const Case cases[] = {
        {folder, "p1.swf", TRUE, ""},
        {folder, "hls/7_1.png", TRUE, "hls"},
        {folder + "/", "hls/deck/7_2.png", TRUE, "hls/deck"},
        {folder, "./a//b/c.png", TRUE, "a/b"},
        {folder, "dir/", TRUE, "dir"},
        // The folder's own missing levels are the caller's.
        {folder + "/new/level", "x/y.png", TRUE, "new/level/x"},
        // A link to a folder leads outside it; a file is no folder.
        {folder, "away/x/y.png", FALSE, ""},
        {folder, "taken/y.png", FALSE, ""},
        {folder, "../elsewhere/y/z.png", FALSE, ""},
        // Too long for a file name at its end: refused before any level is made.
        {folder, DeepNameEndingIn(256), FALSE, ""},
        {folder, "/abs/y.png", FALSE, ""},
        {root / "file", "y/z.png", FALSE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " + " + c.name);
        EXPECT_EQ(c.made, MakeFoldersOf(c.folder, c.name));
        if (*c.folderMade != '\0') {
            EXPECT_TRUE(fs::is_directory(folder + "/" + c.folderMade));
        }
    }
    // The name that was too long left not even its first level, so the length is checked before
    // anything is created.
    EXPECT_FALSE(fs::exists(folder + "/d0"));
    // Neither the link nor the name with two dots got a folder made outside.
    EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
    EXPECT_EQ("a file", ReadWholeFile(folder + "/taken"));
}
