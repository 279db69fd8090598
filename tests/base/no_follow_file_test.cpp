/*
 * Checks that FopenNoFollow refuses a symlink in reading, writing and appending modes, and handles
 * a plain file as fopen does.
 */
#include "base/no_follow_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

TEST(NoFollowFileTest, OpensLikeFopenButRefusesSymlinks)
{
    TempFolder folder;
    const std::string file = folder / "file";
    const std::string link = folder / "link";
    WriteWholeFile(file, "old");
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));

    for (const char* mode : {"r", "w", "a", "r+", "w+t", "ab"}) {
        EXPECT_EQ(nullptr, FopenNoFollow(link.c_str(), mode)) << mode;
    }
    // The modes with "w" would have emptied the target had the link been followed.
    EXPECT_EQ("old", ReadWholeFile(file));
    EXPECT_EQ(nullptr, FopenNoFollow(file.c_str(), "x"));

    FILE* stream = FopenNoFollow(file.c_str(), "a");
    ASSERT_NE(nullptr, stream);
    fputs("+more", stream);
    fclose(stream);
    EXPECT_EQ("old+more", ReadWholeFile(file));

    stream = FopenNoFollow(file.c_str(), "w+");
    ASSERT_NE(nullptr, stream);
    fputs("new", stream);
    // C requires a repositioning between writing and reading on one stream.
    rewind(stream);
    // Zero-filled and longer than the text, so the bytes read end in a terminator.
    char back[8] = {};
    EXPECT_EQ(3u, fread(back, 1, sizeof(back), stream));
    fclose(stream);
    EXPECT_STREQ("new", back);

    stream = FopenNoFollow(file.c_str(), "r");
    ASSERT_NE(nullptr, stream);
    EXPECT_EQ(EOF, fputc('x', stream));
    fclose(stream);
}
