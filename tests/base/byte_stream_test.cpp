/*
 * Checks the streams that write integers and strings into a package or buffer in a chosen byte
 * order and read them back. Python's struct module gives the expected bytes independently. Reading
 * takes bytes out of the package, so its remaining length shows how much a read consumed. A stream
 * that has failed stays failed, and the later tests check what it leaves untouched.
 */
#include "base/byte_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/data_package.h"
#include "base/endian_convertor.h"
#include "base/kv_auto_buf.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"

namespace {

using LittleStream = CByteStreamT<CDataPackage, CLittleEndianConvertor>;
using BigStream = CByteStreamT<CDataPackage, CBigEndianConvertor>;
using AutoBufStream = CByteStreamT<CKVAutoBuf, CLittleEndianConvertor>;

// u16, u32, i64 and the string "abc" in one byte order.
template <class Stream, class Block>
std::string Sample(Block& block)
{
    Stream stream(block);
    stream << static_cast<unsigned short>(0x0102) << 0x01020304u << 0x0102030405060708LL << std::string("abc");
    EXPECT_TRUE(stream.IsGood());
    return Hex(block.FlattenPackage());
}

// The order character, '<' or '>', also turns off Python's alignment padding, so the fields come
// to 2 + 4 + 8 + 2 bytes. The final H, with value 3, is the length field the stream puts before
// "abc".
std::string PythonSample(char order)
{
    std::string printed;
    EXPECT_TRUE(RunProgram({"python3", "-c",
                            std::string("import struct;print((struct.pack('") + order +
                                "HIqH', 0x0102, 0x01020304, 0x0102030405060708, 3) + b'abc').hex(), end='')"},
                           &printed));
    return printed;
}

}  // namespace

TEST(ByteStreamTest, OutputMatchesPythonStructPack)
{
    CDataPackage little(64);
    EXPECT_EQ(PythonSample('<'), (Sample<LittleStream>(little)));
    CDataPackage big(64);
    EXPECT_EQ(PythonSample('>'), (Sample<BigStream>(big)));

    CKVAutoBuf buffer;
    AutoBufStream stream(buffer);
    stream << static_cast<unsigned short>(0x0102) << 0x01020304u << 0x0102030405060708LL << std::string("abc");
    EXPECT_TRUE(stream.IsGood());
    EXPECT_EQ(PythonSample('<'), Hex(buffer.Change2String()));
}

TEST(ByteStreamTest, IntegersEncodeInTheStreamsOrder)
{
    // A row fills in either little or big and leaves the other empty, so joining the two gives the
    // expected bytes whichever stream the row uses.
    struct Case {
        void (*write)(CDataPackage&);
        std::string little;
        std::string big;
    };
    const Case cases[] = {
        {[](CDataPackage& p) { LittleStream(p) << static_cast<unsigned char>(0xfe); }, "fe", ""},
        {[](CDataPackage& p) { LittleStream(p) << 0x01020304u; }, "04030201", ""},
        {[](CDataPackage& p) { LittleStream(p) << -2; }, "feffffff", ""},
        {[](CDataPackage& p) { LittleStream(p) << std::string(); }, "0000", ""},
        {[](CDataPackage& p) { BigStream(p) << 0x01020304u; }, "", "01020304"},
        {[](CDataPackage& p) { BigStream(p) << -2; }, "", "fffffffe"},
        {[](CDataPackage& p) { BigStream(p) << static_cast<unsigned short>(0xa1b2); }, "", "a1b2"},
        {[](CDataPackage& p) { BigStream(p) << -1LL; }, "", "ffffffffffffffff"},
    };
    for (const Case& c : cases) {
        CDataPackage package(16);
        c.write(package);
        EXPECT_EQ(c.little + c.big, Hex(package.FlattenPackage()));
    }
}

TEST(ByteStreamTest, ValuesReadBackAsWritten)
{
    // The values take 1 + 2 + 4 + 4 + 8 bytes and the string 2 + 5, 26 in all, well within the
    // package's room.
    CDataPackage package(128);
    {
        LittleStream out(package);
        out << static_cast<unsigned char>(7) << static_cast<unsigned short>(0xbeef) << 0xdeadbeefu << -123456
            << 0x1122334455667788LL << std::string("hello");
        ASSERT_TRUE(out.IsGood());
    }
    LittleStream in(package);
    unsigned char u8 = 0;
    unsigned short u16 = 0;
    unsigned int u32 = 0;
    int i32 = 0;
    long long i64 = 0;
    // Starts with other text, to show that reading replaces the string instead of adding to it.
    std::string text = "old";
    in >> u8 >> u16 >> u32 >> i32 >> i64 >> text;
    EXPECT_TRUE(in.IsGood());
    EXPECT_EQ(7, u8);
    EXPECT_EQ(0xbeef, u16);
    EXPECT_EQ(0xdeadbeefu, u32);
    EXPECT_EQ(-123456, i32);
    EXPECT_EQ(0x1122334455667788LL, i64);
    EXPECT_EQ("hello", text);
    // Nothing is left over: the reads took exactly what was written.
    EXPECT_EQ(0u, package.GetPackageLength());

    CDataPackage big(16);
    BigStream(big) << static_cast<unsigned short>(0x0102) << 0x0102030405060708LL;
    BigStream reader(big);
    reader >> u16 >> i64;
    EXPECT_EQ(0x0102, u16);
    EXPECT_EQ(0x0102030405060708LL, i64);
}

TEST(ByteStreamTest, ReadsSpanPackagesOfAChain)
{
    // The break falls inside the integer: 04 03 02 lie in the first package and 01 in the second,
    // followed by the length field 02 00 and the text.
    CDataPackage first(3);
    CDataPackage second(5);
    first.Write("\x04\x03\x02", 3);
    second.Write("\x01\x02\x00xy", 5);
    first.Append(&second);
    LittleStream in(first);
    unsigned int value = 0;
    std::string text;
    in >> value >> text;
    EXPECT_TRUE(in.IsGood());
    EXPECT_EQ(0x01020304u, value);
    EXPECT_EQ("xy", text);
}

TEST(ByteStreamTest, StringLengthLimit)
{
    struct Case {
        DWORD length;
        bool good;
        DWORD written;
    };
    // The 2-byte length field counts towards the limit: 32766 + 2 = 32768 is accepted, and one
    // character more is not. A refused string writes nothing, not even its length.
    for (const Case& c : {Case{32766, true, 32768}, Case{32767, false, 0}, Case{40000, false, 0}}) {
        LogCapture capture;
        // Has room for the longest case, so it is the length limit that refuses a string and not a
        // full package.
        CDataPackage package(40010);
        LittleStream stream(package);
        stream << std::string(c.length, 'x');
        EXPECT_EQ(c.good, static_cast<bool>(stream.IsGood())) << c.length;
        EXPECT_EQ(c.written, package.GetPackageLength()) << c.length;
        EXPECT_EQ(c.good ? 0u : 1u, capture.Count("CByteStreamT::WriteString, too long, len=")) << c.length;
    }
}

TEST(ByteStreamTest, TooLongStringOnReadLeavesTheTarget)
{
    CDataPackage package(16);
    // Forges a length field above the limit, with 4 bytes behind it that must still be there after
    // the refusal.
    LittleStream(package) << static_cast<unsigned short>(40000) << 0x12345678u;
    LittleStream in(package);
    std::string text = "keep";
    LogCapture capture;
    in >> text;
    EXPECT_FALSE(in.IsGood());
    EXPECT_EQ("keep", text);
    EXPECT_EQ(1u, capture.Count("CByteStreamT::operator>>CStringWrapper, too long, len=40000"));
    EXPECT_EQ(4u, package.GetPackageLength());  // only the length field was taken
}

TEST(ByteStreamTest, ShortReadFailsForGood)
{
    CDataPackage package(8);
    package.Write("\x01\x02\x03", 3);
    LittleStream in(package);
    LogCapture capture;
    // With all four bytes set beforehand, the result shows which were overwritten: 01 02 03
    // replace the three low ones on a little-endian host, and the high byte 0xaa stays.
    unsigned int value = 0xaabbccdd;
    in >> value;
    EXPECT_FALSE(in.IsGood());
    EXPECT_EQ(0xaa030201u, value);  // the bytes that were there, at the front
    EXPECT_EQ(0u, package.GetPackageLength());

    package.Write("\x05", 1);
    unsigned char byte = 0;
    in >> byte;
    EXPECT_EQ(0, byte);
    EXPECT_EQ(1u, package.GetPackageLength());  // left alone after the failure
    // The second read logs the same result as the first, although a byte was available by then:
    // the stream keeps its first error.
    EXPECT_EQ(2u, capture.Count("CByteStreamT::Read, can't read. m_ResultRead=10013"));
    // The text "FALSE" is common to many assertions, so only those raised in the stream's header
    // are counted, one for each failed read.
    const std::vector<std::string> asserts = capture.Matching("Assert failed: FALSE");  // from any thread
    EXPECT_EQ(2, std::count_if(asserts.begin(), asserts.end(), [](const std::string& line) {
                  return line.find("byte_stream.h") != std::string::npos;
              }));
}

TEST(ByteStreamTest, FailedWriteStopsLaterWrites)
{
    CDataPackage package(5);
    LittleStream out(package);
    LogCapture capture;
    out << 0x01020304u << 0x05060708u;
    EXPECT_FALSE(out.IsGood());
    // The first integer takes 4 of the 5 bytes; of the second only its lowest byte, 08, still
    // fits. A failed write may therefore leave part of a value behind.
    EXPECT_EQ("0403020108", Hex(package.FlattenPackage()));  // the room was filled

    package.RewindPackage(FALSE);
    // The rewound package is empty and has room again, so a length of 0 afterwards shows that the
    // stream itself refuses the byte.
    out << static_cast<unsigned char>(1);
    EXPECT_EQ(0u, package.GetPackageLength());
    EXPECT_EQ(2u, capture.Count("CByteStreamT::Write, can't write. m_ResultWrite=10013"));
}
