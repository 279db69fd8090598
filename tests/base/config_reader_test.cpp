/*
 * Checks how settings, the run folder and the record and cache folders are found, read and
 * written. The library looks some of these up once per process, so tests that depend on
 * environment variables run their body in a fresh process with variables of their own, and
 * expectations are made inside that process. A setup file is written below a temporary home, then
 * read back through the static getters of CConfigReader. Writes go the other way: they are
 * collected and reach the file with Save.
 */
#include "base/config_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "tests/support/child_process.h"
#include "tests/support/fresh_process.h"

namespace {

// The order of the lines matters: a key stands before the first section, `name` repeats a key in
// other letter case, and a second [general] follows another section to show that the search
// doesn't go on there. Port is beyond 16 bits and Big beyond 32.
const char kSetupFile[] =
    "# a comment\n"
    "outside = before any section\n"
    "[General]\n"
    "RecordPath = '/data/rec';\n"
    "   # Commented = yes\n"
    "Name = first\n"
    "name = second\n"
    "Quoted = \"  spaced  \"\n"
    "Semicolon = plain;\n"
    "Empty =\n"
    "no equals sign here\n"
    "Flag1 = TRUE\n"
    "Flag2 = 1\n"
    "Flag3 = yes\n"
    "Flag4 = 0\n"
    "Port = 70000\n"
    "Big = 9000000000\n"
    "NotNumber = abc\n"
    "[ general ]\n"
    "Blanks = kept\n"
    "[broadSvr]\n"
    "broadsvrrtmptport = 1936\n"
    "[general]\n"
    "OnlySecond = x\n";

std::string CurrentFolder()
{
    char folder[PATH_MAX];
    // A failing getcwd gives an empty string, which matches no real folder.
    return getcwd(folder, sizeof(folder)) != nullptr ? folder : "";
}

// Turns a returned length of 0 into "<missing>", so an absent key and an empty value look the same
// here. With a default given, an absent key yields the default's text.
std::string ReadString(const char* section, const char* key, const char* def = nullptr)
{
    char value[512] = "";
    const DWORD length = CConfigReader::GetStringParam(section, key, value, sizeof(value), def);
    if (length == 0) {
        return "<missing>";
    }
    // The returned length has to be that of the text without its terminator.
    EXPECT_EQ(strlen(value), length);
    return value;
}

}  // namespace

TEST(ConfigReaderTest, SetupFileRules)
{
    SharedTempFolder home;
    // The variable is given with a slash at its end, which the run home reported below no longer
    // has.
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path() + "/"}}, [&] {
        std::filesystem::create_directories(home / "conf");
        WriteWholeFile(home / "conf/setup.cfg", kSetupFile);

        EXPECT_EQ(home.Path(), CConfigReader::GetProcRunHome());
        char path[512];
        CConfigReader::GetConfigFileName(path);
        EXPECT_EQ(home / "conf/setup.cfg", path);

        const struct
        {
            const char* section;
            const char* key;
            const char* expected;
        } strings[] = {
            {"general", "recordpath", "/data/rec"},  // names without case, quotes and ';' gone
            {"GENERAL", "name", "first"},            // the first of a repeated key
            {"general", "quoted", "spaced"},
            {"general", "semicolon", "plain"},
            {"general", "commented", "<missing>"},
            {"general", "outside", "<missing>"},
            {"general", "onlysecond", "<missing>"},  // only the first section is searched
            {" general ", "blanks", "kept"},         // section names keep their blanks
            {"broadSvr", "broadsvrrtmptport", "1936"},
            {"missing", "name", "<missing>"},
        };
        for (const auto& s : strings) {
            EXPECT_EQ(s.expected, ReadString(s.section, s.key)) << s.section << "/" << s.key;
        }
        EXPECT_EQ("fallback", ReadString("general", "absent", "fallback"));

        // A value that is present but not understood counts as FALSE: "yes" gives FALSE even with
        // a default of TRUE. An empty value is treated like an absent key and gives the default.
        const struct
        {
            const char* key;
            BOOL def;
            BOOL expected;
        } flags[] = {
            {"flag1", FALSE, TRUE}, {"flag2", FALSE, TRUE}, {"flag3", TRUE, FALSE},
            {"flag4", TRUE, FALSE}, {"empty", TRUE, TRUE},  {"absent", TRUE, TRUE},
        };
        for (const auto& f : flags) {
            EXPECT_EQ(f.expected, CConfigReader::GetBOOLParam("general", f.key, f.def)) << f.key;
        }

        // The word getter keeps the low 16 bits: 70000 - 65536 = 4464. It neither caps the value
        // nor falls back to the default.
        EXPECT_EQ(4464, CConfigReader::GetWordParam("general", "port", 1));
        EXPECT_EQ(70000u, CConfigReader::GetDWordParam("general", "port", 1));
        // Text that is no number gives the default, and so does an empty value further down.
        EXPECT_EQ(7, CConfigReader::GetIntParam("general", "notnumber", 7));
        EXPECT_EQ(7, CConfigReader::GetIntParam("general", "absent", 7));
        EXPECT_EQ(9000000000LL, CConfigReader::GetLongLongParam("general", "big", 1));
        EXPECT_EQ(-5LL, CConfigReader::GetLongLongParam("general", "empty", -5));
        EXPECT_EQ(1936, CConfigReader::GetWordParam("broadSvr", "broadsvrrtmptport", 0));

        // The path comes from RecordPath in the file, with the closing slash added.
        EXPECT_STREQ("/data/rec/", GetRPHome(FALSE));
    });
}

// Finding the run folder leaves the host's working folder alone. The library
// finds it while the test main starts, before gtest records its working
// folder, so the check runs in a copy of this test that python3 starts in a
// folder of the test's choosing.
TEST(ConfigReaderTest, WorkingFolderIsLeftAlone)
{
    // This test plays two parts. With the variable set it is the copy started below, which makes
    // the checks and returns; without it, it starts the copies.
    if (const char* start = getenv("STROVIK_TEST_START_FOLDER")) {
        // Checked before and after the explicit call: the first check covers what ran at program
        // start, the second the call itself.
        EXPECT_EQ(start, CurrentFolder());
        EXPECT_NE(nullptr, CConfigReader::GetProcRunHome());
        EXPECT_EQ(start, CurrentFolder());
        return;
    }
    char exe[PATH_MAX] = {};
    // readlink writes no terminator, so the buffer starts out zeroed and its last byte is held
    // back.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    // The script changes to the folder in argv[1] and then replaces itself by argv[2]. Passing
    // argv[2:] makes the program's path its own first argument, with the test filter behind it.
    const std::string startIn = "import os, sys\nos.chdir(sys.argv[1])\nos.execv(sys.argv[2], sys.argv[2:])";
    TempFolder start;
    // One round has the run home in the environment and the other has none, since the folder is
    // found in different ways.
    for (const std::optional<std::string>& runHome : {std::optional<std::string>(start.Path()),
                                                      std::optional<std::string>()}) {
        ScopedEnvironment scoped({{"STROVIK_TEST_START_FOLDER", start.Path()}, {"QZ_RUN_HOME", runHome}});
        EXPECT_TRUE(RunProgram({"python3", "-c", startIn, start.Path(), exe,
                                "--gtest_filter=ConfigReaderTest.WorkingFolderIsLeftAlone"}))
            << runHome.value_or("no QZ_RUN_HOME");
    }
}

TEST(ConfigReaderTest, RunFolderIsTheExecutablesFolderWithoutTheVariable)
{
    // An empty optional removes the variable for this process, whatever the host has set.
    RunInFreshProcess({{"QZ_RUN_HOME", std::nullopt}, {"QZ_RECORD_HOME", std::nullopt}}, [] {
        const std::string cwd = CurrentFolder();
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
        EXPECT_EQ(exe.substr(0, exe.rfind('/')), CConfigReader::GetProcRunHome());
        EXPECT_EQ(cwd, CurrentFolder());
        EXPECT_EQ(0, CConfigReader::GetIntParam("general", "anything", 0));
    });
}

TEST(ConfigReaderTest, RecordAndCacheFoldersFromTheEnvironment)
{
    SharedTempFolder home;
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}, {"QZ_RECORD_HOME", home / "rec"}, {"QZ_CACHE_HOME", std::nullopt}},
                      [&] {
                          EXPECT_EQ(home / "rec/", GetRPHome(FALSE));
                          // Without a cache variable the folder is placed below the run home, and
                          // asking for it also creates it.
                          EXPECT_EQ(home / "cache/recordplay/", GetRPHome(TRUE));
                          EXPECT_TRUE(std::filesystem::is_directory(home / "cache/recordplay"));
                          // Found once: later changes of the environment do not count.
                          setenv("QZ_RECORD_HOME", "/elsewhere", 1);
                          EXPECT_EQ(home / "rec/", GetRPHome(FALSE));
                      });
    // A second process is needed because the first one has already settled its folders. With
    // neither variable nor setup file, recordings go to /tmp/; a cache folder that is given is
    // used as it is, without `recordplay` behind it.
    RunInFreshProcess(
        {{"QZ_RUN_HOME", home.Path()}, {"QZ_RECORD_HOME", std::nullopt}, {"QZ_CACHE_HOME", home / "mycache"}}, [&] {
            EXPECT_STREQ("/tmp/", GetRPHome(FALSE));
            EXPECT_EQ(home / "mycache/", GetRPHome(TRUE));
        });
}

TEST(ConfigReaderTest, WritesKeepTheOtherKeysAndSaveInByteOrder)
{
    SharedTempFolder home;
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [&] {
        std::filesystem::create_directories(home / "conf");
        const std::string file = home / "conf/setup.cfg";
        WriteWholeFile(file, "# comment\n[b]\nz=1\n[a]\nk=old\n");

        EXPECT_TRUE(CConfigReader::WriteStringParam("a", "k", "new"));
        // Above the signed 32-bit range, so it would come out negative if it were written as an
        // int.
        EXPECT_TRUE(CConfigReader::WriteDWORDParam("a", "count", 4000000000u));
        EXPECT_TRUE(CConfigReader::WriteBOOLParam("c", "on", TRUE));
        EXPECT_TRUE(CConfigReader::WriteLongLongParam("c", "big", -9000000000LL));
        // Writes wait for Save.
        EXPECT_EQ("old", ReadString("a", "k"));
        CConfigReader::Save();
        // The file is written anew from the loaded keys: z survives, the comment line does not,
        // and both sections and keys are sorted.
        EXPECT_EQ("[a]\ncount=4000000000\nk=new\n[b]\nz=1\n[c]\nbig=-9000000000\non=true\n", ReadWholeFile(file));
        EXPECT_TRUE(CConfigReader::GetBOOLParam("c", "on", FALSE));

        EXPECT_TRUE(CConfigReader::Clear());
        EXPECT_FALSE(std::filesystem::exists(file));
    });
}

TEST(ConfigReaderTest, ProcessName)
{
    EXPECT_STREQ("test_base", CConfigReader::GetProcessName());
    // This name includes the folder, so just the part after the last slash is compared.
    const std::string exec = CConfigReader::GetEexecName();
    EXPECT_EQ("test_base", exec.substr(exec.rfind('/') + 1));
}

TEST(ConfigReaderTest, TrimAndComments)
{
    char text[] = " \t value \r\n";
    // Trailing blanks are cut off in the buffer itself, while leading ones are skipped by
    // returning a pointer further in. The result therefore lives as long as the caller's buffer.
    EXPECT_STREQ("value", CConfigReader::TrimString(text));
    EXPECT_STREQ(" \t value", text);
    EXPECT_EQ(nullptr, CConfigReader::TrimString(nullptr));

    char comment[] = "  # key=value";
    char keyLine[] = "key=#value";
    // A # makes a comment when it is the first character after the blanks; within a value it is
    // ordinary text.
    EXPECT_TRUE(CConfigReader::IsCommentLine(comment));
    EXPECT_FALSE(CConfigReader::IsCommentLine(keyLine));
    EXPECT_FALSE(CConfigReader::IsCommentLine(nullptr));
}
