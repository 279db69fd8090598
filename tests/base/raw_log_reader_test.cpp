/*
 * Checks that the reader returns whole records in order and then fails without a package, whatever
 * follows the last good record. Each case writes two good records and a different tail to a file,
 * then reads it through CRawLogReader. Calls without an opened file are checked as well.
 */
#include "base/raw_log_reader.h"

#include <gtest/gtest.h>

#include "base/data_package.h"
#include "base/raw_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// Builds a record as stored on disk: a 4-byte length in the machine's byte order, then the bytes.
// On a little-endian machine "one" becomes 03 00 00 00 and the three letters.
std::string Record(const std::string& bytes)
{
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    return std::string(reinterpret_cast<const char*>(&length), sizeof(length)) + bytes;
}

}  // namespace

// Every way a file can end: cleanly, at a zero length, inside a length,
// inside a record, or at a length no writer would have written.
TEST(RawLogReaderTest, StopsAtTheEndOfUsableData)
{
    struct Case
    {
        const char* what;
        std::string tail;
    };
    // Sizes are passed explicitly because the tails hold zero bytes. The cut record promises 9
    // bytes but has 3, and the cut length has 2 of its 4 bytes.
    const Case cases[] = {
        {"end of file", ""},
        {"zero length", std::string(4, '\0') + Record("unread")},
        {"cut length", std::string("\x02\0", 2)},
        {"cut record", std::string("\x09\0\0\0abc", 7)},
        {"oversized length", std::string("\xff\xff\xff\xff", 4) + std::string(16, 'z')},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder / "raw.dat";
        // 70000 bytes is more than a 16-bit length could express, so the second record needs the
        // full width of the length field.
        WriteWholeFile(path, Record("one") + Record(std::string(70000, 't')) + c.tail);

        CRawLogReader reader;
        ASSERT_EQ(RV_OK, reader.Init(path));
        CDataPackage* package = nullptr;
        ASSERT_EQ(RV_OK, reader.GetNextData(package));
        EXPECT_EQ("one", package->FlattenPackage());
        package->DestroyPackage();
        ASSERT_EQ(RV_OK, reader.GetNextData(package));
        EXPECT_EQ(std::string(70000, 't'), package->FlattenPackage());
        package->DestroyPackage();
        package = nullptr;
        EXPECT_EQ(RV_ERROR_FAILURE, reader.GetNextData(package));
        EXPECT_EQ(nullptr, package);
    }
}

TEST(RawLogReaderTest, MissingFileOrHandle)
{
    TempFolder folder;
    EXPECT_EQ(nullptr, CRawLog::Init(folder / "missing.dat"));
    CDataPackage* package = nullptr;
    EXPECT_EQ(RV_ERROR_FAILURE, CRawLog::GetNextPackage(nullptr, package));
    CRawLog::Destroy(nullptr);

    LogCapture capture;
    CRawLogReader reader;
    EXPECT_EQ(RV_ERROR_FAILURE, reader.GetNextData(package));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_file.Get()"));
}
