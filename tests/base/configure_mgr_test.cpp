/*
 * Loads, changes and saves setup files through CConfigureMgr and compares the saved text byte for
 * byte. The manager keeps sections and keys in memory; Save2File writes them out sorted and leaves
 * the manager empty, so a second save without new input writes an empty file.
 */
#include "base/configure_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_folder.h"

TEST(ConfigureMgrTest, LoadKeepsTheLastValueAndSavesInByteOrder)
{
    TempFolder folder;
    const std::string file = folder / "setup.cfg";
    WriteWholeFile(file,
                   "key = before any section\n"
                   "[b]\n"
                   "x = 1\n"
                   "x = 2\n"
                   "  # y = 3\n"
                   "[a]\n"
                   "Empty =\n"
                   "= no key\n"
                   "[b]\n"
                   "w = 'quoted';\n"
                   "[lonely]\n"
                   "[onlyEmpty]\n"
                   "e =\n");

    CConfigureMgr manager;
    ASSERT_TRUE(manager.ReadConfigureFromFile(file.c_str()));
    ASSERT_TRUE(manager.Save2File(file.c_str()));
    // Keys with an empty value are dropped, yet their sections [a] and [onlyEmpty] stay. [lonely]
    // has no key line at all and disappears. For x the later value wins, unlike a lookup in the
    // file, which takes the first.
    EXPECT_EQ("[a]\n[b]\nw=quoted\nx=2\n[onlyEmpty]\n", ReadWholeFile(file));

    // Saving empties the manager.
    ASSERT_TRUE(manager.Save2File(file.c_str()));
    EXPECT_EQ("", ReadWholeFile(file));
}

TEST(ConfigureMgrTest, UpdateAndRemove)
{
    TempFolder folder;
    const std::string file = folder / "setup.cfg";
    CConfigureMgr manager;
    EXPECT_FALSE(manager.UpdateConfigure(nullptr, "k", "v"));
    EXPECT_FALSE(manager.UpdateConfigure("s", "k", nullptr));
    EXPECT_TRUE(manager.UpdateConfigure("s", "k", "v"));
    EXPECT_TRUE(manager.UpdateConfigure("s", "K", "upper"));  // names compare byte by byte
    EXPECT_TRUE(manager.UpdateConfigure("t", "k", "v"));

    EXPECT_FALSE(manager.RemoveConfigure("s", "missing"));
    EXPECT_FALSE(manager.RemoveConfigure("missing", "k"));
    EXPECT_FALSE(manager.RemoveConfigure(nullptr, "k"));
    EXPECT_TRUE(manager.RemoveConfigure("t", "k"));
    // Removing the last key also leaves no trace of section t in the saved file.
    EXPECT_FALSE(manager.RemoveConfigure("t", "k"));

    ASSERT_TRUE(manager.Save2File(file.c_str()));
    // K comes before k because capitals have the lower byte values.
    EXPECT_EQ("[s]\nK=upper\nk=v\n", ReadWholeFile(file));
    EXPECT_TRUE(manager.Clear(file.c_str()));
    EXPECT_NE(0, access(file.c_str(), F_OK));
}

TEST(ConfigureMgrTest, SaveCreatesTheMissingFolder)
{
    TempFolder folder;
    const std::string file = folder / "conf/setup.cfg";
    CConfigureMgr manager;
    manager.UpdateConfigure("general", "VirtualSeg", "false");
    // One missing folder level is created on the way; two levels, tried below, make the save fail.
    ASSERT_TRUE(manager.Save2File(file.c_str()));
    EXPECT_EQ("[general]\nVirtualSeg=false\n", ReadWholeFile(file));

    EXPECT_FALSE(manager.Save2File((folder / "two/levels/setup.cfg").c_str()));
    EXPECT_FALSE(manager.ReadConfigureFromFile((folder / "missing.cfg").c_str()));
    EXPECT_FALSE(manager.ReadConfigureFromFile(nullptr));
}

TEST(ConfigureMgrTest, SaveDoesNotFollowASymlink)
{
    TempFolder folder;
    const std::string target = folder / "target";
    const std::string file = folder / "setup.cfg";
    WriteWholeFile(target, "precious");
    ASSERT_EQ(0, symlink(target.c_str(), file.c_str()));

    CConfigureMgr manager;
    manager.UpdateConfigure("s", "k", "v");
    // Writing through the link would overwrite a file elsewhere, so the save has to fail and leave
    // the target as it was.
    EXPECT_FALSE(manager.Save2File(file.c_str()));
    EXPECT_EQ("precious", ReadWholeFile(target));
}
