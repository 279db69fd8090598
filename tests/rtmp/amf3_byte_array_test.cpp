/*
 * Checks how an AMF3 byte array is written inside AMF0 data and read back: the variable-length
 * size field alone, then whole arrays at the sizes where that field grows, then damaged input.
 * Encoding emits two markers, the length and the bytes, while decoding begins at the second marker
 * because the first has already been consumed.
 */
#include "rtmp/amf/amf3_byte_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

TEST(Amf3ByteArrayTest, U29LengthForms)
{
    struct Case {
        int n;
        std::string bytes;
    };
    // Each length is written as n * 2 + 1, the low bit marking inline data, in groups of seven
    // bits. 64 gives 129, which no longer fits one byte and becomes 81 01. The values sit on both
    // sides of each step in size.
    const Case cases[] = {
        {0, Hex("01")},
        {63, Hex("7F")},
        {64, Hex("81 01")},
        {8191, Hex("FF 7F")},
        {8192, Hex("81 80 01")},
        {1048575, Hex("FF FF 7F")},
        {1048576, Hex("80 C0 80 01")},
        {134217727, Hex("BF FF FF FF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        CFlashStream out(static_cast<UI32>(c.bytes.size()));
        EXPECT_EQ(0, CAmf3ByteArray::WriteInt(c.n, out));
        EXPECT_EQ(ToHex(c.bytes), ToHex(out.GetBuf()->FlattenPackage()));

        CByteSource in(c.bytes);
        int n = -1;
        EXPECT_EQ(0, CAmf3ByteArray::ReadInt(n, in.Stream()));
        EXPECT_EQ(c.n, n);
        EXPECT_EQ(0u, in.Left());
    }

    // Beyond 28 bits the sign bit of the 29-bit form is set.
    CFlashStream out(4);
    // 2^27 doubled plus one sets bit 28, the top bit of the 29-bit form, so it reads back as a
    // negative number.
    EXPECT_EQ(0, CAmf3ByteArray::WriteInt(134217728, out));
    CByteSource in(out.GetBuf()->FlattenPackage());
    int n = 0;
    EXPECT_EQ(0, CAmf3ByteArray::ReadInt(n, in.Stream()));
    EXPECT_LT(n, 0);
}

TEST(Amf3ByteArrayTest, EncodedSizeFollowsTheLengthForm)
{
    for (DWORD length : {0u, 1u, 63u, 64u, 8191u, 8192u}) {
        SCOPED_TRACE(length);
        // The spare byte gives length 0 a valid pointer, since an array without a buffer writes
        // nothing.
        std::vector<BYTE> bytes(length + 1, 0x5A);
        CAmf3ByteArray array(bytes.data(), length, 1);
        // Two marker bytes plus one, two or three length bytes.
        const DWORD expected = length + (length <= 63 ? 3 : length <= 8191 ? 4 : 5);
        EXPECT_EQ(expected, array.GetEncodeLen());
        const std::string encoded = EncodeExactly(array, array.GetEncodeLen());
        EXPECT_EQ(ToHex(Hex("11 0C")), ToHex(encoded.substr(0, 2)));

        CAmf3ByteArray reader;
        CByteSource source(encoded.substr(1));
        EXPECT_EQ(0, reader.Decode(source.Stream()));
        EXPECT_EQ(length, reader.GetLength());
        EXPECT_EQ(std::string(length, 0x5A), std::string(reinterpret_cast<char*>(reader.GetBuf()), reader.GetLength()));
    }
}

TEST(Amf3ByteArrayTest, ReferringArrayUsesTheCallersBytes)
{
    BYTE bytes[2] = {1, 2};
    // With 0 as the last argument the array keeps the caller's pointer, so those bytes must
    // outlive it.
    CAmf3ByteArray array(bytes, sizeof(bytes), 0);
    EXPECT_EQ(bytes, array.GetBuf());
    EXPECT_EQ(ToHex(Hex("11 0C 05 01 02")), ToHex(EncodeExactly(array, array.GetEncodeLen())));
}

TEST(Amf3ByteArrayTest, WithoutBytesNothingIsWritten)
{
    LogCapture log;
    CAmf3ByteArray array;
    EXPECT_EQ(0u, array.GetEncodeLen());
    CFlashStream stream(8);
    EXPECT_EQ(0, array.Encode(stream));
    EXPECT_EQ(0u, stream.GetBuf()->GetPackageLength());
    EXPECT_EQ(1u, log.Count("Assert failed: m_buf"));
}

TEST(Amf3ByteArrayTest, BadInputLeavesTheArrayEmpty)
{
    struct Case {
        const char* name;
        std::string bytes;
        int rv;
    };
    const Case cases[] = {
        {"not a byte array", Hex("04 03 41"), RV_ERROR_NOT_IMPLEMENTED},
        {"negative length", Hex("0C C0 80 80 01"), 0},
        {"length beyond the data", Hex("0C 85 01 00"), RV_ERROR_INVALID_STATE},
        {"truncated length", Hex("0C 81"), RV_ERROR_INVALID_STATE},
        {"nothing", "", RV_ERROR_INVALID_STATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with one byte held, so an empty array afterwards is the work of Decode.
        BYTE old[1] = {9};
        CAmf3ByteArray reader(old, 1, 1);
        CByteSource source(c.bytes);
        EXPECT_EQ(c.rv, reader.Decode(source.Stream()));
        // For a wrong marker or no input at all, only the result code is checked.
        if (c.rv != RV_ERROR_NOT_IMPLEMENTED && !c.bytes.empty()) {
            EXPECT_EQ(nullptr, reader.GetBuf());
            EXPECT_EQ(0u, reader.GetLength());
        }
    }
}
