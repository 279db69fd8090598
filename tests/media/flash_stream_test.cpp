/*
 * Checks CFlashStream, which writes and reads FLV's numbers over a data package. Writes use up the
 * free space and reads consume from the front, so one stream can be filled and then read back.
 * Eof(FALSE) asks whether there is room left to write, Eof(TRUE) whether there are bytes left to
 * read. LogCapture collects the assertions that refused calls log, so that tests can count them.
 */
#include "media/flash_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/media/flv_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// Gives the bytes not yet read, which is everything written as long as nothing was taken out.
std::string Unread(CFlashStream& stream)
{
    return stream.GetBuf()->FlattenPackage();
}

}  // namespace

TEST(FlashStreamTest, WritesExactlyItsCapacity)
{
    LogCapture capture;
    // 3 + 1 + 1 + 4 + 4 = 13, the length of an FLV file header with the first previous tag size,
    // so the last write ends exactly at the capacity.
    CFlashStream stream(13);
    const BYTE head[3] = {'F', 'L', 'V'};
    EXPECT_EQ(RV_OK, stream.PutData(head, 3));
    EXPECT_EQ(RV_OK, stream.PutUI8(1));
    EXPECT_EQ(RV_OK, stream.PutUI8(5));
    EXPECT_EQ(RV_OK, stream.PutUI32(9));
    EXPECT_EQ(RV_OK, stream.PutUI32(0, FALSE));
    EXPECT_TRUE(stream.Eof(FALSE));

    // One byte too many is refused, and the bytes already written stay as they were.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, stream.PutUI8(7));
    EXPECT_EQ(1u, capture.Count("Assert failed: m_data && m_data->GetPackageSpace() >= sizeof(UI8)"));
    EXPECT_EQ(Bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}), Unread(stream));
}

TEST(FlashStreamTest, ByteOrderOfEveryWidth)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*write)(CFlashStream&);
        std::string bytes;
    };
    // The "host" rows list the low byte first, so the table holds on little-endian machines.
    const Case cases[] = {
        {"ui16 big", [](CFlashStream& s) { s.PutUI16(0x0102); }, Bytes({1, 2})},
        {"ui16 host", [](CFlashStream& s) { s.PutUI16(0x0102, FALSE); }, Bytes({2, 1})},
        {"ui24", [](CFlashStream& s) { s.PutUI24(0x123456); }, Bytes({0x12, 0x34, 0x56})},
        {"ui24 drops top byte", [](CFlashStream& s) { s.PutUI24(0x01123456); }, Bytes({0x12, 0x34, 0x56})},
        {"ui24 host", [](CFlashStream& s) { s.PutUI24(0x123456, FALSE); }, Bytes({0x56, 0x34, 0x12})},
        {"ui32 big", [](CFlashStream& s) { s.PutUI32(1); }, Bytes({0, 0, 0, 1})},
        {"ui32 host", [](CFlashStream& s) { s.PutUI32(1, FALSE); }, Bytes({1, 0, 0, 0})},
        {"double", [](CFlashStream& s) { s.PutDouble(1.0); }, Bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        // A fresh stream for each case keeps the bytes of one write apart from the next.
        CFlashStream stream(16);
        c.write(stream);
        EXPECT_EQ(c.bytes, Unread(stream)) << c.name;
    }
}

TEST(FlashStreamTest, ReadsBackWhatItWrote)
{
    CFlashStream stream(32);
    ASSERT_EQ(RV_OK, stream.PutUI16(0xBEEF));
    ASSERT_EQ(RV_OK, stream.PutUI24(0xFFFFFE));
    ASSERT_EQ(RV_OK, stream.PutUI32(0xDEADBEEF, FALSE));
    // This value has an exact binary form, so it can be compared with EXPECT_EQ below.
    ASSERT_EQ(RV_OK, stream.PutDouble(-1234.5625));

    UI16 u16 = 0;
    UI24 u24 = 0;
    UI32 u32 = 0;
    double d = 0;
    EXPECT_EQ(RV_OK, stream.GetUI16(u16));
    // The flag isn't a byte order here: FF FF FE was written high byte first and still reads as
    // 0xFFFFFE, not 0xFEFFFF.
    EXPECT_EQ(RV_OK, stream.GetUI24(u24, FALSE));
    EXPECT_EQ(RV_OK, stream.GetUI32(u32, FALSE));
    EXPECT_EQ(RV_OK, stream.GetDouble(d));
    EXPECT_EQ(0xBEEF, u16);
    EXPECT_EQ(0x00FFFFFEu, u24);  // unsigned whatever the flag
    EXPECT_EQ(0xDEADBEEFu, u32);
    EXPECT_EQ(-1234.5625, d);
    // 17 of the 32 bytes were used; the end for reading depends on unread bytes, not on capacity.
    EXPECT_TRUE(stream.Eof(TRUE));
}

TEST(FlashStreamTest, ShortReadTouchesNothing)
{
    LogCapture capture;
    CInputPackage input(Bytes({1, 2, 3}));
    CFlashStream stream(input.Get(), TRUE);
    // A value the input can't produce by chance shows that the failed read left the variable
    // alone.
    UI32 value = 77;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, stream.GetUI32(value));
    EXPECT_EQ(77u, value);
    EXPECT_EQ(3u, stream.GetBuf()->GetPackageLength());
    EXPECT_EQ(1u, capture.Count("m_data && m_data->GetPackageLength() >= sizeof(UI32)"));
}

TEST(FlashStreamTest, PeekDoesNotConsume)
{
    CInputPackage input(Bytes({9, 8, 7, 6, 5}));
    CFlashStream stream(input.Get(), TRUE);
    BYTE first[4] = {};
    BYTE second[4] = {};
    // Peek copies from the front without moving on, so GetData gets the same four bytes and one
    // remains.
    EXPECT_EQ(RV_OK, stream.Peek(first, 4));
    EXPECT_EQ(RV_OK, stream.GetData(second, 4));
    EXPECT_EQ(0, memcmp(first, second, 4));
    EXPECT_EQ(9, second[0]);
    EXPECT_EQ(1u, stream.GetBuf()->GetPackageLength());
}

TEST(FlashStreamTest, SharedPackageIsConsumedButSurvives)
{
    CInputPackage input(Bytes({1, 2}));
    {
        // With FALSE the stream works on the caller's own package, so its read shortens that
        // package. The inner scope ends the stream before the length is checked.
        CFlashStream stream(input.Get(), FALSE);
        UI8 value = 0;
        EXPECT_EQ(RV_OK, stream.GetUI8(value));
        EXPECT_EQ(1, value);
    }
    EXPECT_EQ(1u, input.Get().GetPackageLength());

    // A duplicate leaves the caller's package as it was.
    CFlashStream duplicate(input.Get(), TRUE);
    UI8 value = 0;
    EXPECT_EQ(RV_OK, duplicate.GetUI8(value));
    EXPECT_EQ(2, value);
    EXPECT_EQ(1u, input.Get().GetPackageLength());
}

TEST(FlashStreamTest, ForwardAndFillInPlace)
{
    CFlashStream stream(4);
    BYTE* out = stream.GetWritePtr();
    ASSERT_NE(nullptr, out);
    memcpy(out, "\x00\x00\x01\x00", 4);
    // Bytes stored through the pointer don't count until Forward with FALSE marks them as written;
    // the read below depends on it.
    EXPECT_EQ(RV_OK, stream.Forward(4, FALSE));
    UI32 value = 0;
    EXPECT_EQ(RV_OK, stream.GetUI32(value));
    EXPECT_EQ(256u, value);

    CInputPackage input(Bytes({1, 2, 3}));
    CFlashStream reader(input.Get(), TRUE);
    // Skipping 5 of 3 bytes consumes the three and reports the shortfall, unlike GetUI32, which
    // takes nothing when short.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, reader.Forward(5, TRUE));
    EXPECT_TRUE(reader.Eof(TRUE));
}

TEST(FlashStreamTest, WithoutPackageEverythingFails)
{
    LogCapture capture;
    CDataPackage empty;
    CFlashStream stream(empty, FALSE);
    // A package with no storage behaves like none for writes.
    EXPECT_EQ(RV_ERROR_INVALID_STATE, stream.PutUI8(1));
    // No storage means nothing to read and no room to write, so both ends are reached at once.
    EXPECT_TRUE(stream.Eof(TRUE));
    EXPECT_TRUE(stream.Eof(FALSE));

    CFlashStream zero(0);
    UI8 u8 = 0;
    UI16 u16 = 0;
    double d = 0;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, zero.GetUI8(u8));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, zero.GetUI16(u16));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, zero.GetDouble(d));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, zero.PutDouble(1.0));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, zero.PutUI24(1));
}
