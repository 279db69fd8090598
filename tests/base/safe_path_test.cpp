#include "base/safe_path.h"

#include <gtest/gtest.h>

TEST(SafePathTest, AcceptsOnlyNamesThatStayInsideTheFolder)
{
    struct Case
    {
        std::string name;
        BOOL safe;
    };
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
    const Case cases[] = {
        {"/data/hls/", TRUE}, {"/data/hls", TRUE},   {"hls", TRUE},         {"//data", TRUE},
        {"", FALSE},          {"/", FALSE},          {"/data/../etc", FALSE}, {"/data/..", FALSE},
        {"/da\tta", FALSE},   {"C:\\data", FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.safe, IsSafeFolderPath(c.path)) << c.path;
    }
}
