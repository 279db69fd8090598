/*
 * Compares buffered file access with what is really on disk: when writes leave the buffer, how
 * seeks and positions account for buffered bytes, and what state a failed write-out or open leaves
 * behind. The fixture gives each test a new folder, one path and one unopened file object.
 * SizeOnDisk and ReadWholeFile look at the file from outside that object, past its buffer.
 */
#include "base/kv_buffer_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"

namespace {

// Gives -1 when stat fails, so a missing file is not mistaken for an empty one.
off_t SizeOnDisk(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// i * 7 alone repeats every 256 bytes. Adding i / 251 makes bytes 65536 apart differ as well, by 5
// or 6, so a block written twice or out of order is noticed.
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>(i * 7 + i / 251);
    }
    return data;
}

class KVBufferFileTest : public ::testing::Test
{
protected:
    TempFolder m_folder;
    std::string m_path = m_folder / "data.bin";
    CSmartPointer<CKVBufferFile> m_file = new CKVBufferFile();
};

}  // namespace

TEST_F(KVBufferFileTest, WritesGoOutInWholeBuffers)
{
    struct Case
    {
        size_t written;
        off_t onDisk;
    };
    // Before the flush only full 65536-byte buffers are on disk: 200000 is 3 * 65536 + 3392, so
    // 196608 bytes are out and 3392 wait. ftell counts the waiting bytes too.
    for (const Case& c : {Case{100, 0}, Case{65536, 65536}, Case{70000, 65536}, Case{200000, 196608}}) {
        const std::string data = Pattern(c.written);
        ASSERT_EQ(RV_OK, m_file->fopen(m_path, "wb"));
        EXPECT_EQ(c.written, m_file->fwrite(data));
        EXPECT_EQ(c.onDisk, SizeOnDisk(m_path)) << c.written;
        EXPECT_EQ(static_cast<off_t>(c.written), m_file->ftell()) << c.written;
        EXPECT_EQ(RV_OK, m_file->fflush());
        EXPECT_EQ(static_cast<off_t>(c.written), SizeOnDisk(m_path));
        EXPECT_EQ(RV_OK, m_file->fclose());
        EXPECT_EQ(data, ReadWholeFile(m_path));
    }
}

TEST_F(KVBufferFileTest, SmallerBufferAndCloseWriteEverything)
{
    const std::string data = Pattern(5000);
    ASSERT_EQ(RV_OK, m_file->fopen(m_path, "wb"));
    m_file->SetBufferSize(10);  // raised to the 1 KiB minimum
    EXPECT_EQ(data.size(), m_file->fwrite(data));
    EXPECT_EQ(5000, m_file->ftell());
    EXPECT_EQ(RV_OK, m_file->fclose());
    EXPECT_EQ(data, ReadWholeFile(m_path));
}

TEST_F(KVBufferFileTest, ShrinkingTheBufferWritesOutWhatNoLongerFits)
{
    const std::string data = Pattern(3000);
    ASSERT_EQ(RV_OK, m_file->fopen(m_path, "wb"));
    EXPECT_EQ(data.size(), m_file->fwrite(data));
    // All 3000 bytes are still pending here, more than 2048 can hold; losing or reordering them
    // would show in the final comparison.
    m_file->SetBufferSize(2048);
    EXPECT_EQ(3u, m_file->fwrite(std::string("end")));
    EXPECT_EQ(RV_OK, m_file->fclose());
    EXPECT_EQ(data + "end", ReadWholeFile(m_path));
}

TEST_F(KVBufferFileTest, ReadsInPiecesAndReportsTheEndAfterTheLastByte)
{
    WriteWholeFile(m_path, "0123456789");
    ASSERT_EQ(RV_OK, m_file->fopen(m_path, "rb"));
    BYTE piece[4];
    std::string got;
    // Ten bytes in pieces of four give 4, 4 and 2; the end must not be reported while the last 2
    // are unread.
    for (size_t expected : {4u, 4u, 2u}) {
        EXPECT_FALSE(m_file->fEof());
        const size_t n = m_file->fread(piece, sizeof(piece));
        EXPECT_EQ(expected, n);
        got.append(reinterpret_cast<char*>(piece), n);
    }
    EXPECT_TRUE(m_file->fEof());
    EXPECT_EQ("0123456789", got);
    EXPECT_EQ(0u, m_file->fread(piece, sizeof(piece)));
}

TEST_F(KVBufferFileTest, SeekAndTellInReadModeCountTheReadAhead)
{
    const std::string data = Pattern(100000);
    WriteWholeFile(m_path, data);
    ASSERT_EQ(RV_OK, m_file->fopen(m_path, "rb"));
    BYTE piece[4];
    ASSERT_EQ(4u, m_file->fread(piece, 4));
    EXPECT_EQ(4, m_file->ftell());

    // Read-ahead has taken the underlying file past byte 4, so a relative seek must count from the
    // caller's position; moving by 0 has to change nothing.
    EXPECT_EQ(RV_OK, m_file->fseek(0, SEEK_CUR));
    ASSERT_EQ(4u, m_file->fread(piece, 4));
    EXPECT_EQ(data.substr(4, 4), std::string(reinterpret_cast<char*>(piece), 4));

    // Two reads of 4 put the position at 8, so the target is 70008, beyond the first 65536 bytes.
    EXPECT_EQ(RV_OK, m_file->fseek(70000, SEEK_CUR));
    ASSERT_EQ(4u, m_file->fread(piece, 4));
    EXPECT_EQ(data.substr(70008, 4), std::string(reinterpret_cast<char*>(piece), 4));

    EXPECT_EQ(RV_OK, m_file->fseek(-4, SEEK_END));
    std::string tail(10, '\0');
    EXPECT_EQ(4u, m_file->fread(reinterpret_cast<BYTE*>(&tail[0]), tail.size()));
    EXPECT_EQ(data.substr(99996), tail.substr(0, 4));
    EXPECT_TRUE(m_file->fEof());

    LogCapture capture;
    EXPECT_EQ(RV_ERROR_FAILURE, m_file->fseek(-1, SEEK_SET));
    EXPECT_EQ(1u, capture.Count("offset=-1, errrason="));
}

TEST_F(KVBufferFileTest, SeekInWriteModeWritesTheBufferFirst)
{
    ASSERT_EQ(RV_OK, m_file->fopen(m_path, "w+b"));
    m_file->fwrite(std::string("abcdef"));
    // If the pending "abcdef" were written after the move, it would land at offset 2. Written
    // first, it has its c and d replaced by "XY", which leaves the position at 4.
    EXPECT_EQ(RV_OK, m_file->fseek(2, SEEK_SET));
    m_file->fwrite(std::string("XY"));
    EXPECT_EQ(4, m_file->ftell());
    EXPECT_EQ(RV_OK, m_file->fclose());
    EXPECT_EQ("abXYef", ReadWholeFile(m_path));
}

// A write-out that cannot complete closes the file: the failure shows in
// that call and every later one.
TEST_F(KVBufferFileTest, ShortWriteOutClosesTheFile)
{
    LogCapture capture;
    ASSERT_EQ(RV_OK, m_file->fopen("/dev/full", "wb"));
    // 70000 bytes overflow one 65536-byte buffer, so the device error appears in this call and not
    // at the close.
    EXPECT_EQ(0u, m_file->fwrite(Pattern(70000)));
    EXPECT_EQ(static_cast<size_t>(-1), m_file->fwrite(std::string("x")));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, m_file->fflush());
    EXPECT_EQ(-1, m_file->ftell());
    EXPECT_TRUE(m_file->fEof());
    EXPECT_EQ(RV_ERROR_INVALID_ARG, m_file->Lock(TRUE, FALSE));
    EXPECT_EQ(RV_OK, m_file->fclose());
    EXPECT_LE(5u, capture.Count("Assert failed: m_file"));

    ASSERT_EQ(RV_OK, m_file->fopen("/dev/full", "wb"));
    // Seven bytes stay buffered, so the device first refuses them in fflush here, and in fclose in
    // the next round.
    m_file->fwrite(std::string("pending"));
    EXPECT_EQ(RV_ERROR_FAILURE, m_file->fflush());
    m_file->fclose();
    ASSERT_EQ(RV_OK, m_file->fopen("/dev/full", "wb"));
    m_file->fwrite(std::string("pending"));
    EXPECT_EQ(RV_ERROR_FAILURE, m_file->fclose());
}

TEST_F(KVBufferFileTest, FailedOpenKeepsTheObjectUntilClose)
{
    LogCapture capture;
    EXPECT_EQ(RV_ERROR_FILE_OPEN, m_file->fopen(m_folder / "missing/file", "rb"));
    // The path is usable this time: the refusal comes from the failed open before it, and fclose
    // clears that state.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, m_file->fopen(m_path, "wb"));
    EXPECT_EQ(RV_OK, m_file->fclose());
    EXPECT_EQ(RV_OK, m_file->fopen(m_path, "wb"));
}
