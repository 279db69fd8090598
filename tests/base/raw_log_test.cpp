/*
 * Checks what CRawLog writes, where it puts it and when it refuses. Writing happens in a fresh
 * process whose QZ_RUN_HOME is a temporary folder. The parent looks at the rawlogs folder after
 * that process has ended, since the records are complete on disk only then. It finds the day files
 * by their name pattern, compares the raw bytes and reads the records back through CRawLog.
 */
#include "base/raw_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/config_reader.h"
#include "base/data_package.h"
#include "tests/support/fresh_process.h"

namespace {

// The files in `folder` whose names carry the type.
std::vector<std::string> FilesOfType(const std::string& folder, const std::string& type)
{
    std::vector<std::string> files;
    // "<process>_<type>_<yyyymmdd>_<pid>.dat"
    const std::string prefix = std::string(CConfigReader::GetProcessName()) + "_" + type + "_";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // After the prefix come at least 8 date digits, an underscore, one pid digit and ".dat",
        // which makes 14. The check also keeps rest.size() - 4 below from wrapping round.
        if (name.rfind(prefix, 0) != 0 || name.size() < prefix.size() + 14) {
            continue;
        }
        const std::string rest = name.substr(prefix.size());
        const size_t dat = rest.size() - 4;
        // The first non-digit must be the underscore at index 8, and the next one must be the dot
        // of the final ".dat". This keeps out a longer type that merely begins with the same text.
        if (rest.find_first_not_of("0123456789") == 8 && rest[8] == '_' &&
            rest.find_first_not_of("0123456789", 9) == dat && rest.substr(dat) == ".dat") {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

std::vector<std::string> ReadRecords(const std::string& path)
{
    std::vector<std::string> records;
    void* reader = CRawLog::Init(path);
    EXPECT_NE(nullptr, reader);
    CDataPackage* package = nullptr;
    // Ends at the first result other than RV_OK, so damage and a normal end look alike here. Each
    // package handed out has to be destroyed by the caller.
    while (CRawLog::GetNextPackage(reader, package) == RV_OK) {
        records.push_back(package->FlattenPackage());
        package->DestroyPackage();
    }
    CRawLog::Destroy(reader);
    return records;
}

}  // namespace

// The records reach the file when the writers close at process exit.
TEST(RawLogTest, WritesOneDayFilePerTypeAndReadsItBack)
{
    SharedTempFolder home;
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [] {
        const unsigned char bytes[] = {1, 2, 3};
        EXPECT_EQ(RV_OK, CRawLog::WriteRawLog("x", bytes, sizeof(bytes)));
        EXPECT_EQ(RV_OK, CRawLog::WriteRawLog("x", std::string("hello")));
        CDataPackage first(2, "ab", CDataPackage::DONT_DELETE, 2);
        CDataPackage second(2, "cd", CDataPackage::DONT_DELETE, 2);
        // The two packages form one chain, which is written as a single 4-byte record "abcd" and
        // not as two records.
        first.Append(&second);
        EXPECT_EQ(RV_OK, CRawLog::WriteRawLog("x", first));
        EXPECT_EQ(RV_OK, CRawLog::WriteRawLog("y", std::string("other")));

        // Empty data, null data and a null type are refused. The exact comparison of the file's
        // bytes below also shows that these calls left nothing behind in x.
        EXPECT_EQ(RV_ERROR_FAILURE, CRawLog::WriteRawLog("x", bytes, 0));
        EXPECT_EQ(RV_ERROR_FAILURE, CRawLog::WriteRawLog("x", nullptr, 3));
        EXPECT_EQ(RV_ERROR_FAILURE, CRawLog::WriteRawLog(nullptr, bytes, sizeof(bytes)));
    });

    const std::vector<std::string> x = FilesOfType(home / "rawlogs", "x");
    ASSERT_EQ(1u, x.size());
    // Three records of 3, 5 and 4 bytes, each behind its length. The explicit sizes 7, 9 and 8
    // keep the zero bytes of the lengths, at which a plain literal would end.
    EXPECT_EQ(std::string("\x03\0\0\0\x01\x02\x03", 7) + std::string("\x05\0\0\0hello", 9) +
                  std::string("\x04\0\0\0abcd", 8),
              ReadWholeFile(x[0]));
    EXPECT_EQ((std::vector<std::string>{"\x01\x02\x03", "hello", "abcd"}), ReadRecords(x[0]));

    const std::vector<std::string> y = FilesOfType(home / "rawlogs", "y");
    ASSERT_EQ(1u, y.size());
    EXPECT_EQ(std::vector<std::string>{"other"}, ReadRecords(y[0]));
}

// Day files have fixed names: a rawlogs folder that is a symlink, or that
// others may write to, turns raw logs off rather than write through it.
TEST(RawLogTest, RefusesAFolderOthersControl)
{
    SharedTempFolder home;
    const std::string elsewhere = home / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // create_directory_symlink throws if the name is already there, so the link is made only when
    // it is absent.
    if (!std::filesystem::exists(home / "rawlogs")) {
        std::filesystem::create_directory_symlink(elsewhere, home / "rawlogs");
    }
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [] {
        EXPECT_EQ(RV_ERROR_FAILURE, CRawLog::WriteRawLog("x", std::string("secret")));
    });
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // Removes the link itself and not the folder it points to, which frees the name for a real
    // directory.
    std::filesystem::remove(home / "rawlogs");
    std::filesystem::create_directory(home / "rawlogs");
    // The write bit is added explicitly because the umask usually strips it from a newly created
    // directory.
    std::filesystem::permissions(home / "rawlogs", std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    RunInFreshProcess({{"QZ_RUN_HOME", home.Path()}}, [] {
        EXPECT_EQ(RV_ERROR_FAILURE, CRawLog::WriteRawLog("x", std::string("secret")));
    });
    EXPECT_TRUE(std::filesystem::is_empty(home / "rawlogs"));
}
