/*
 * Checks a block that reads and writes within a caller's buffer through two separate cursors, each
 * stopping at the buffer's end, and that refuses null pointers.
 */
#include "base/no_malloc_data_block.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/log_capture.h"

TEST(NoMallocDataBlockTest, ReadsStopAtTheEndOfTheBlock)
{
    const char data[] = "0123456789";
    CNoMallocDataBlock block(data, 10);
    struct Step {
        DWORD count;
        int rv;
        DWORD done;
        const char* bytes;
    };
    // The steps share one block, so their order counts: after 4 of 10 bytes, a request for 8 gets
    // the 6 left, and the next gets none. Asking for 0 succeeds even at the end.
    const Step steps[] = {
        {4, RV_OK, 4, "0123"},
        {8, RV_ERROR_PARTIAL_DATA, 6, "456789"},
        {1, RV_ERROR_PARTIAL_DATA, 0, ""},
        {0, RV_OK, 0, ""},
    };
    for (const Step& s : steps) {
        char out[16] = {};
        DWORD done = 99;
        EXPECT_EQ(s.rv, block.Read(out, s.count, &done)) << s.count;
        EXPECT_EQ(s.done, done) << s.count;
        EXPECT_STREQ(s.bytes, out) << s.count;
    }
}

TEST(NoMallocDataBlockTest, CursorsAreIndependent)
{
    char data[6] = "abcde";
    CNoMallocDataBlock block(data, 5);
    char out[5];
    ASSERT_EQ(RV_OK, block.Read(out, 5, nullptr));
    // Reading freed no room and writing makes nothing readable.
    DWORD done = 0;
    // The write cursor still stands at the start although all was read, so "ab" is overwritten.
    EXPECT_EQ(RV_OK, block.Write("XY", 2, &done));
    EXPECT_EQ(2u, done);
    EXPECT_STREQ("XYcde", data);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, block.Read(out, 1, &done));
    EXPECT_EQ(0u, done);
    // Of 5 bytes 2 are used, so "123" fits and the "4" is dropped.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, block.Write("1234", 4, &done));
    EXPECT_EQ(3u, done);
    EXPECT_STREQ("XY123", data);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, block.Write("z", 1, &done));
    EXPECT_EQ(0u, done);
}

TEST(NoMallocDataBlockTest, NullArgumentsAreRefused)
{
    LogCapture capture;
    char data[4] = {};
    CNoMallocDataBlock block(data, sizeof(data));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, block.Read(nullptr, 1, nullptr));
    EXPECT_EQ(RV_ERROR_INVALID_ARG, block.Write(nullptr, 1, nullptr));
    EXPECT_EQ(1u, capture.Count("Assert failed: aDst"));
    EXPECT_EQ(1u, capture.Count("Assert failed: aSrc"));

    CNoMallocDataBlock empty(nullptr, 8);
    // A null buffer is reported on construction; the given size of 8 does not make the block
    // usable.
    EXPECT_EQ(1u, capture.Count("Assert failed: m_begin"));
    char out[1];
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, empty.Read(out, 1, nullptr));
    EXPECT_EQ(RV_ERROR_NOT_INITIALIZED, empty.Write("a", 1, nullptr));
}
