/*
 * Tests logging to files at three levels: one file object written directly, the functions that
 * hand out shared handles, and the logger that creates its own files. Lines are held back until
 * the flush count is reached, and each flush ends with a marker that the next one overwrites. The
 * logger tests run in a fresh process with QZ_RUN_HOME set to a temporary folder, so the logger
 * starts anew there.
 */
#include "base/log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "base/config_reader.h"
#include "base/log_file_mgr.h"
#include "base/log_wrapper.h"
#include "tests/support/fresh_process.h"

namespace {

const std::string kEndMarker = "**************  This is the end of current log message  **************\n";
const std::string kFullMarker = "-----------------------------  FILE END  -----------------------------\n";

std::string PidLine()
{
    return "Current Program PID = " + std::to_string(getpid()) + "\n";
}

// The lines of a log file, each without its "[date time.ms][t=thread]".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Text after the last newline is not returned, so a line without its line end is missing from
    // the result.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        std::string line = text.substr(start, end - start);
        const size_t thread = line.find("][t=");
        // An empty line is fine here, since line[0] then gives the null character.
        if (line[0] == '[' && thread != std::string::npos) {
            // Searching from thread + 1 skips the bracket that opened the match, so
            // "[time][t=7][one]first" becomes "[one]first".
            line = line.substr(line.find(']', thread + 1) + 1);
        }
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Empty text counts as no digits, so a missing process id in a file name fails the check.
bool IsDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

TEST(LogFileTest, EveryFlushEndsWithOneMarker)
{
    TempFolder folder;
    const std::string path = folder / "a.log";
    CLogFile file(path.c_str(), 1 << 20);
    file.RefreshSettings(1 << 20, 1, 0);
    // Lines() drops the line ends, so the newline is cut from both expected texts.
    const std::string pid = PidLine().substr(0, PidLine().size() - 1);
    const std::string marker = kEndMarker.substr(0, kEndMarker.size() - 1);

    // The last argument picks the text: 1 takes the second string and 0 the third.
    file.Write("one", "first", "ignored", 1);
    EXPECT_EQ((std::vector<std::string>{pid, "[one]first", marker}), Lines(ReadWholeFile(path)));
    file.Write("two", "ignored", "second", 0);
    EXPECT_EQ((std::vector<std::string>{pid, "[one]first", "[two]second", marker}), Lines(ReadWholeFile(path)));
}

TEST(LogFileTest, LinesWaitForTheFlushCountAndTheDestructor)
{
    TempFolder folder;
    const std::string path = folder / "a.log";
    {
        CLogFile file(path.c_str(), 1 << 20);
        file.RefreshSettings(1 << 20, 3, 0);
        // With the process-id line this makes two lines, one short of the flush count of 3, so the
        // file is still empty.
        file.Write("one", "1", "", 1);
        EXPECT_EQ("", ReadWholeFile(path));
        file.Write("two", "2", "", 1);  // the process-id line is the third
        EXPECT_EQ(4u, Lines(ReadWholeFile(path)).size());
        // Counting starts again after a flush, so this line waits for the destructor; the 4 lines
        // on disk include the marker.
        file.Write("three", "3", "", 1);
        EXPECT_EQ(4u, Lines(ReadWholeFile(path)).size());
    }
    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    ASSERT_EQ(5u, lines.size());
    // Index 3 held the marker until the last flush wrote this line over it and put a new marker
    // behind.
    EXPECT_EQ("[three]3", lines[3]);
    EXPECT_EQ(kEndMarker, lines[4] + "\n");
}

// A line cut at the end of the buffer leaves no room for the marker; the
// next flush must not overwrite it.
TEST(LogFileTest, OverlongLineIsCutAndKept)
{
    // Where the cut falls, counted from the start of the file with the process-id line: byte 4165
    // is still an x and the next line begins at byte 4166.
    const size_t capacity = 4166;
    TempFolder folder;
    const std::string path = folder / "a.log";
    CLogFile file(path.c_str(), 1 << 20);
    file.RefreshSettings(1 << 20, 1, 0);
    const std::string longText(5000, 'x');
    file.Write("long", longText.c_str(), "", 1);
    file.Write("next", "after", "", 1);

    const std::string text = ReadWholeFile(path);
    ASSERT_GT(text.size(), capacity);
    EXPECT_EQ(PidLine(), text.substr(0, PidLine().size()));
    EXPECT_EQ('x', text[capacity - 1]);
    EXPECT_EQ((std::vector<std::string>{"[next]after", kEndMarker.substr(0, kEndMarker.size() - 1)}),
              Lines(text.substr(capacity)));
}

TEST(LogFileTest, FullFileGetsTheEndMarkerAndTakesNoMoreLines)
{
    TempFolder folder;
    const std::string path = folder / "a.log";
    CLogFile file(path.c_str(), 200);
    file.RefreshSettings(200, 1, 0);
    for (int i = 0; i < 10; ++i) {
        file.Write("line", "some text of a line", "", 1);
    }
    const std::string text = ReadWholeFile(path);
    EXPECT_EQ(kFullMarker, text.substr(text.size() - kFullMarker.size()));
    EXPECT_GE(text.size(), 200u);
    // A line is not split at the limit, so the file may pass 200 bytes by the rest of its last
    // line, taken here as under 100, plus the full marker.
    EXPECT_LT(text.size(), 200u + 100 + kFullMarker.size());
}

TEST(LogFileTest, PlantedSymlinkIsNotFollowed)
{
    TempFolder folder;
    const std::string target = folder / "target";
    const std::string path = folder / "a.log";
    WriteWholeFile(target, "precious");
    ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    {
        // The inner scope runs the destructor, with its last flush, before the target is read.
        CLogFile file(path.c_str(), 1 << 20);
        file.RefreshSettings(1 << 20, 1, 0);
        file.Write("a", "b", "c", 1);
    }
    EXPECT_EQ("precious", ReadWholeFile(target));
}

TEST(LogFileMgrTest, SecondOpenOfAPathGivesTheSameFile)
{
    TempFolder folder;
    const std::string path = folder / "a.log";
    void* first = OpenLogDev(path.c_str(), 1 << 20, 0);
    // Names no handle, yet applies to the file opened above: with a flush count of 1 the next line
    // can be read back at once.
    RefreshLogSettings(1 << 20, 1);
    WriteLogDev(first, "one", "1", "", 1);
    void* second = OpenLogDev(path.c_str(), 1 << 20, 0);
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string::npos, ReadWholeFile(path).find("[one]1"));
    WriteLogDev(nullptr, "ignored", "", "", 1);
    CloseLogDev(first);
    CloseLogDev(first);  // no longer listed: ignored
}

// The logger makes its two files under the run folder when it starts; they
// get the process-id line and the end marker at exit.
TEST(LogWrapperFilesTest, LogFilesUnderTheRunFolder)
{
    SharedTempFolder home;
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [&] {
        RV_LOG_INFO("started");
        EXPECT_EQ(home / "logs", CLogWrapper::Instance()->GetLogDir());
    });

    // test_base_<kind>_<yyyymmdd>_<sequence>.<pid>.log
    std::vector<std::string> kinds;
    for (const auto& entry : std::filesystem::directory_iterator(home / "logs")) {
        const std::string file = entry.path().filename().string();
        const std::string prefix = "test_base_";
        // The kind ends at the next underscore. In test_base_info_yyyymmdd_0.77.log the date
        // starts at kindEnd + 1, "_0." at kindEnd + 9 and the process id at kindEnd + 12; the
        // final 4 characters are the extension.
        const size_t kindEnd = file.find('_', prefix.size());
        ASSERT_EQ(prefix, file.substr(0, prefix.size())) << file;
        ASSERT_NE(std::string::npos, kindEnd) << file;
        kinds.push_back(file.substr(prefix.size(), kindEnd - prefix.size()));
        EXPECT_TRUE(IsDigits(file.substr(kindEnd + 1, 8))) << file;
        EXPECT_EQ("_0.", file.substr(kindEnd + 9, 3)) << file;
        const std::string pid = file.substr(kindEnd + 12, file.size() - kindEnd - 12 - 4);
        EXPECT_TRUE(IsDigits(pid)) << file;
        EXPECT_EQ(".log", file.substr(file.size() - 4)) << file;
        // PidLine() would give the wrong number here: the fresh process wrote the file, so the id
        // comes from the file name.
        EXPECT_EQ("Current Program PID = " + pid + "\n" + kEndMarker, ReadWholeFile(entry.path()));
    }
    // A directory is listed in no fixed order, so the kinds are sorted before the comparison.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ((std::vector<std::string>{"error", "info"}), kinds);
}

TEST(LogWrapperFilesTest, LogSetting)
{
    SharedTempFolder home;
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [&] {
        std::filesystem::create_directories(home / "conf");
        WriteWholeFile(home / "conf/setup.cfg",
                       "[log]\nshort = ab\nwith = /data/logs,TRUE\nword = true\nno = disabled\n");
        // Of these values, "disabled" alone gives false. A value with a comma yields the text
        // before it, while a plain word or a missing key yields true with an empty text.
        const struct
        {
            const char* key;
            bool result;
            const char* value;
        } cases[] = {
            {"short", true, ""}, {"with", true, "/data/logs"}, {"word", true, ""},
            {"no", false, ""},   {"missing", true, ""},
        };
        for (const auto& c : cases) {
            char key[32];
            snprintf(key, sizeof(key), "%s", c.key);
            char value[64];
            EXPECT_EQ(c.result, CLogWrapper::Instance()->GetLogSetting(key, value)) << c.key;
            EXPECT_STREQ(c.value, value) << c.key;
        }
    });
}
