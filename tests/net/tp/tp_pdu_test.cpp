/*
 * Checks the byte layout of TP PDUs in both directions. On the way out, Encoded hands a PDU a
 * package with a chosen amount of room and returns the flattened result, which is compared with
 * literal bytes. On the way in, Input wraps literal bytes and steps over the type byte; a PDU
 * built for that type then reads its fixed part with DecodeFixLength, and a NACK goes on to
 * DecodeOther for its list. Integers wider than a byte are little-endian in these literals.
 */
#include "net/tp/tp_pdu.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "net/tp/tp_pdu_rudp.h"
#include "tests/support/hex.h"

namespace {

// The bytes `encode` writes into a package of `room` bytes.
std::string Encoded(DWORD room, const std::function<int(CDataPackage&)>& encode)
{
    CDataPackagePtr out(CDataPackage(room).DuplicateTopLevel());
    EXPECT_EQ(RV_OK, encode(*out));
    // A data PDU links its payload behind the header block, so the chain is flattened to compare
    // it as one string.
    return out->FlattenPackage();
}

std::string Bytes(DWORD count, char value)
{
    return std::string(count, value);
}

// The package points into `bytes` without owning it, so the string must outlive the package. The
// caller owns the returned object; the tests put it in a unique_ptr.
CDataPackage* Package(const std::string& bytes)
{
    return new CDataPackage(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
                            static_cast<DWORD>(bytes.size()));
}

// A package to decode from: `bytes` behind a type byte already consumed.
struct Input
{
    explicit Input(std::string wire)
        : bytes(std::move(wire)),
          data(static_cast<DWORD>(bytes.size()), bytes.data(), CDataPackage::DONT_DELETE,
               static_cast<DWORD>(bytes.size()))
    {
        data.AdvancePackageReadPtr(1);
    }
    // Must stay declared before `data`: members are initialised in declaration order, and `data`
    // takes its pointer from this string.
    const std::string bytes;
    CDataPackage data;
};

TEST(TPPduTest, FixedLengthsByType)
{
    // Indexed by type byte, and the type byte itself is counted: a split first segment, type 9, is
    // 1 + 4 + 2 + 4 = 11. Types from 16 up have length 0.
    const std::vector<DWORD> lengths = {2, 5, 5, 1, 2, 5, 5, 5, 7, 11, 3, 7, 9, 9, 8, 12};
    for (unsigned type = 0; type < 256; ++type) {
        const DWORD expected = type < lengths.size() ? lengths[type] : 0;
        EXPECT_EQ(expected, CTPPduBase::GetFixLength(static_cast<BYTE>(type))) << type;
    }
}

TEST(TPPduTest, EncodesTheWireLayouts)
{
    // 255 is the largest size the one-byte length of type 4 can hold; 256 is the first to need
    // type 5. The packages point into these strings, which therefore live until the loop below has
    // run.
    const std::string data255 = Bytes(255, 'a');
    const std::string data256 = Bytes(256, 'b');
    const std::string data3 = "xyz";
    struct Case
    {
        const char* name;
        std::function<std::string()> encode;
        std::string expected;
    };
    // The explicit lengths keep the zero bytes in the strings. The id abc is a separate literal
    // because a, b and c are hex digits and would be read as part of the escape before them.
    const std::vector<Case> cases = {
        {"empty connect request", [] { return Encoded(2, [](CDataPackage& o) { return CTPPduConnReq("").Encode(o); }); },
         std::string("\x00\x00", 2)},
        {"connect request", [] { return Encoded(5, [](CDataPackage& o) { return CTPPduConnReq("abc").Encode(o); }); },
         std::string("\x00\x03" "abc", 5)},
        {"connect response", [] { return Encoded(5, [](CDataPackage& o) { return CTPPduConnResp(0).Encode(o); }); },
         std::string("\x01\x00\x00\x00\x00", 5)},
        {"disconnect request",
         [] { return Encoded(5, [](CDataPackage& o) { return CTPPduDisconnReq(20004).Encode(o); }); },
         std::string("\x02\x24\x4E\x00\x00", 5)},
        {"keep-alive", [] { return Encoded(1, [](CDataPackage& o) { return CTPPduKeepalive().Encode(o); }); },
         std::string("\x03", 1)},
        {"round trip", [] { return Encoded(5, [](CDataPackage& o) { return CTPPduRTT(1000u).Encode(o); }); },
         std::string("\x06\xE8\x03\x00\x00", 5)},
        {"round trip answer",
         [] {
             return Encoded(5, [](CDataPackage& o) {
                 CTPPduRTT pdu(1000u);
                 // SetResponse turns type 6 into type 7 and leaves the time as it was: 1000 is
                 // 0x3E8, so E8 03 00 00 both times.
                 pdu.SetResponse();
                 return pdu.Encode(o);
             });
         },
         std::string("\x07\xE8\x03\x00\x00", 5)},
        {"loss probe",
         [] { return Encoded(9, [](CDataPackage& o) { return CTPPduRTT2(1, 0x01020304, TP_PDU_RTT2).Encode(o); }); },
         std::string("\x0C\x01\x00\x00\x00\x04\x03\x02\x01", 9)},
        {"255 bytes of data",
         [&] {
             std::unique_ptr<CDataPackage> in(Package(data255));
             CTPPduData pdu(in.get(), 255);
             return Encoded(pdu.GetFixLength(), [&](CDataPackage& o) { return pdu.Encode(o); });
         },
         std::string("\x04\xFF", 2) + data255},
        {"256 bytes of data",
         [&] {
             std::unique_ptr<CDataPackage> in(Package(data256));
             CTPPduData pdu(in.get(), 256);
             return Encoded(pdu.GetFixLength(), [&](CDataPackage& o) { return pdu.Encode(o); });
         },
         std::string("\x05\x00\x01\x00\x00", 5) + data256},
        {"reliable data",
         [&] {
             std::unique_ptr<CDataPackage> in(Package(data3));
             CTPPduRUDPData pdu(7, *in);
             return Encoded(7, [&](CDataPackage& o) { return pdu.Encode(o); });
         },
         std::string("\x08\x07\x00\x00\x00\x03\x00", 7) + data3},
        {"reliable split first",
         [&] {
             std::unique_ptr<CDataPackage> in(Package(data3));
             // The total comes first in the constructor but last in the header: number 2, segment
             // length 3, then 1361 = 0x551 as 51 05 00 00.
             CTPPduRUDPDataSplitFirst pdu(1361, 2, *in);
             return Encoded(11, [&](CDataPackage& o) { return pdu.Encode(o); });
         },
         std::string("\x09\x02\x00\x00\x00\x03\x00\x51\x05\x00\x00", 11) + data3},
        {"channel data",
         [&] {
             std::unique_ptr<CDataPackage> in(Package(data3));
             CTPPduRUDPChannelData pdu(5, 1, *in);
             return Encoded(8, [&](CDataPackage& o) { return pdu.Encode(o); });
         },
         std::string("\x0E\x05\x00\x00\x00\x03\x00\x01", 8) + data3},
        {"ack", [] { return Encoded(7, [](CDataPackage& o) { return CTPPduNACK(7, 1, 0).Encode(o); }); },
         std::string("\x0B\x00\x07\x00\x00\x00\x01", 7)},
        {"empty nack",
         [] { return Encoded(3, [](CDataPackage& o) { return CTPPduNACK(std::list<DWORD>(), 2).Encode(o); }); },
         std::string("\x0A\x02\x00", 3)},
        {"nack", [] { return Encoded(11, [](CDataPackage& o) { return CTPPduNACK({1, 0x100}, 0).Encode(o); }); },
         std::string("\x0A\x00\x02\x01\x00\x00\x00\x00\x01\x00\x00", 11)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(c.expected), Hex(c.encode())) << c.name;
    }
}

TEST(TPPduTest, DataIsSharedNotCopied)
{
    CDataPackage room(1000);
    // Marks 1000 bytes as written without filling them; the test looks at addresses and lengths
    // alone.
    room.AdvanceTopLevelWritePtr(1000);
    CTPPduData pdu(&room, 1000);
    CDataPackagePtr encoded = EncodeTPPdu(pdu, pdu.GetFixLength());
    ASSERT_TRUE(encoded);
    ASSERT_NE(nullptr, encoded->GetNext());
    EXPECT_EQ(room.GetTopLevelReadPtr(), encoded->GetNext()->GetTopLevelReadPtr());
    EXPECT_EQ(1005u, encoded->GetPackageLength());
}

TEST(TPPduTest, EmptyDataHasNoFixedLength)
{
    EXPECT_EQ(0u, CTPPduData(nullptr, 0).GetFixLength());
}

TEST(TPPduTest, NackKeepsTheLast255SequenceNumbers)
{
    // The count on the wire is one byte, so 300 numbers must be cut and 255 just fit.
    for (DWORD size : {300u, 255u}) {
        std::list<DWORD> seqs;
        for (DWORD n = 1; n <= size; ++n) {
            seqs.push_back(n);
        }
        CTPPduNACK pdu(seqs, 0);
        ASSERT_EQ(3u + 4 * 255, pdu.GetEncodeLen()) << size;
        const std::string wire = Encoded(pdu.GetEncodeLen(), [&](CDataPackage& o) { return pdu.Encode(o); });

        Input in(wire);
        CTPPduNACK decoded(TP_PDU_NACK);
        ASSERT_EQ(RV_OK, decoded.DecodeFixLength(in.data));
        // The fixed part yields the count, from which follow the 1020 bytes DecodeOther has to
        // read.
        ASSERT_EQ(4u * 255, decoded.GetDataLen());
        ASSERT_EQ(RV_OK, decoded.DecodeOther(in.data));
        ASSERT_EQ(255u, decoded.GetSeqs().size());
        // Of 1 to 300 the numbers 46 to 300 remain, 300 - 254 = 46; of 1 to 255 none is dropped.
        EXPECT_EQ(size - 254, decoded.GetSeqs().front()) << size;
        EXPECT_EQ(size, decoded.GetSeqs().back()) << size;
    }
}

TEST(TPPduTest, DecodesTheFixedParts)
{
    {
        Input in(std::string("\x00\x03" "abc", 5));
        CTPPduConnReq pdu;
        ASSERT_EQ(RV_OK, pdu.DecodeFixLength(in.data));
        EXPECT_EQ(3, pdu.GetMulticastIDLen());
        EXPECT_EQ(3u, in.data.GetPackageLength()) << "the id is left to the reader";
    }
    {
        // 0xFFFFFFE4 read as a signed 32-bit number is -28, so negative reasons survive the wire.
        Input in(std::string("\x02\xE4\xFF\xFF\xFF", 5));
        CTPPduDisconnReq pdu;
        ASSERT_EQ(RV_OK, pdu.DecodeFixLength(in.data));
        EXPECT_EQ(-28, pdu.GetReason());
    }
    {
        Input in(std::string("\x05\x70\x11\x01\x00", 5));
        CTPPduData pdu(TP_PDU_LARGE_DATA);
        ASSERT_EQ(RV_OK, pdu.DecodeFixLength(in.data));
        EXPECT_EQ(70000u, pdu.GetDataLen());
    }
    {
        Input in(std::string("\x0D\x01\x00\x00\x00\x84\x03\x00\x00", 9));
        CTPPduRTT2 pdu(TP_PDU_RTT2_RESP);
        ASSERT_EQ(RV_OK, pdu.DecodeFixLength(in.data));
        EXPECT_EQ(1u, pdu.GetTime());
        EXPECT_EQ(900u, pdu.GetTotal());
    }
    {
        // Only the 12 header bytes are there: the announced 16 bytes of data are not needed to
        // decode the fixed part.
        Input in(std::string("\x0F\x09\x00\x00\x00\x10\x00\x03\x00\x20\x00\x00", 12));
        CTPPduRUDPChannelDataSplitFirst pdu;
        ASSERT_EQ(RV_OK, pdu.DecodeFixLength(in.data));
        EXPECT_EQ(9u, pdu.GetSeq());
        EXPECT_EQ(16, pdu.GetDataLen());
        EXPECT_EQ(3, pdu.GetChannelID());
        EXPECT_EQ(0x2000u, pdu.GetTotalLen());
    }
    {
        Input in(std::string("\x0B\x04\xFF\xFF\xFF\xFF\x00", 7));
        CTPPduNACK pdu(TP_PDU_ACK);
        ASSERT_EQ(RV_OK, pdu.DecodeFixLength(in.data));
        EXPECT_EQ(4, pdu.GetChannelID());
        EXPECT_EQ(0xFFFFFFFFu, pdu.GetLastSN());
        EXPECT_FALSE(pdu.IsForceACK());
    }
}

TEST(TPPduTest, ShortInputIsAFailure)
{
    // Type 6 needs four bytes after the type, and only two are left.
    Input in(std::string("\x06\xE8\x03", 3));
    CTPPduRTT pdu(TP_PDU_RTT);
    EXPECT_NE(RV_OK, pdu.DecodeFixLength(in.data));
}

} // namespace
