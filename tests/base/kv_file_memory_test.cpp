/*
 * Covers a file held in memory: content opened for reading, an empty file opened for writing,
 * refused open modes and the limits of seeking. The tests follow the position with ftell as reads,
 * writes and seeks move it. Offsets from 0 up to and including the content's length are valid.
 */
#include "base/kv_file_memory.h"

#include <gtest/gtest.h>

#include "base/smart_pointer.h"
#include "tests/support/log_capture.h"

TEST(KVFileMemoryTest, ReadOnlyContent)
{
    CSmartPointer<CKVFileMemory> file = new CKVFileMemory();
    ASSERT_EQ(RV_OK, file->fopen("abc", "rb"));
    EXPECT_EQ("", file->GetFileName());
    EXPECT_FALSE(file->fEof());

    // Zeroed and longer than the content, so the three bytes read are followed by a terminator and
    // can be compared as a C string.
    BYTE out[8] = {};
    EXPECT_EQ(2u, file->fread(out, 2));
    // Five bytes are asked for but one is left; this short read is what brings the file to its
    // end.
    EXPECT_EQ(1u, file->fread(out + 2, 5));
    EXPECT_EQ(std::string("abc"), reinterpret_cast<char*>(out));
    EXPECT_TRUE(file->fEof());
    EXPECT_EQ(0u, file->fread(out, 5));

    EXPECT_EQ(RV_OK, file->fseek(0, SEEK_END));
    EXPECT_EQ(3, file->ftell());
    LogCapture capture;
    EXPECT_EQ(static_cast<size_t>(-1), file->fwrite(std::string("x")));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_bWrite"));
}

TEST(KVFileMemoryTest, WritableContent)
{
    CSmartPointer<CKVFileMemory> file = new CKVFileMemory();
    ASSERT_EQ(RV_OK, file->fopen("", "wb"));
    EXPECT_EQ(2u, file->fwrite(std::string("ab")));
    EXPECT_EQ(2u, file->fwrite(reinterpret_cast<const BYTE*>("cd"), 2));
    EXPECT_EQ(4, file->ftell());
    EXPECT_EQ(RV_OK, file->fseek(0, SEEK_SET));
    BYTE out[10] = {};
    EXPECT_EQ(4u, file->fread(out, sizeof(out)));
    EXPECT_EQ(std::string("abcd"), reinterpret_cast<char*>(out));
    EXPECT_EQ(RV_OK, file->fflush());
    EXPECT_EQ(RV_OK, file->Lock(TRUE, FALSE));
    EXPECT_EQ(RV_OK, file->fclose());
}

TEST(KVFileMemoryTest, RefusedModes)
{
    CSmartPointer<CKVFileMemory> file = new CKVFileMemory();
    LogCapture capture;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, file->fopen("abc", ""));
    EXPECT_EQ(1u, capture.Count("Assert failed: !flag.empty()"));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->fopen("", "ab"));
    // Writing has to start from empty content: "abc" is refused with the same mode that opens ""
    // in WritableContent.
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, file->fopen("abc", "wb"));
}

// Seeks stay inside the content; a refused seek keeps the position.
TEST(KVFileMemoryTest, SeeksStayInsideTheContent)
{
    CSmartPointer<CKVFileMemory> file = new CKVFileMemory();
    ASSERT_EQ(RV_OK, file->fopen("0123456789", "rb"));
    struct Case
    {
        long offset;
        int origin;
        int rv;
        off_t pos;
    };
    // The order of the rows matters, as each starts where the one above ended: 4, then 4 + 3 = 7,
    // then 10 - 2 = 8. From 10, the refused targets are -1, 11, 11 and -1, and 3 is none of the
    // three origins used here.
    const Case cases[] = {
        {4, SEEK_SET, RV_OK, 4},
        {3, SEEK_CUR, RV_OK, 7},
        {-2, SEEK_END, RV_OK, 8},
        {0, SEEK_END, RV_OK, 10},
        {-11, SEEK_CUR, RV_ERROR_INVALID_ARG, 10},
        {1, SEEK_END, RV_ERROR_INVALID_ARG, 10},
        {11, SEEK_SET, RV_ERROR_INVALID_ARG, 10},
        {-1, SEEK_SET, RV_ERROR_INVALID_ARG, 10},
        {0, 3, RV_ERROR_INVALID_ARG, 10},
        {0, SEEK_SET, RV_OK, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rv, file->fseek(c.offset, c.origin)) << c.offset << "," << c.origin;
        EXPECT_EQ(c.pos, file->ftell()) << c.offset << "," << c.origin;
    }
}
