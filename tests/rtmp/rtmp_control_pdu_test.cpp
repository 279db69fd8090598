/*
 * Checks the bodies of the RTMP control messages in both directions. The first test encodes each
 * message through the common PDU base and compares type, length and bytes. The others decode
 * hand-written bytes and read the values back, including bodies that are too short.
 */
#include "rtmp/pdu/rtmp_control_pdu.h"

#include <gtest/gtest.h>

#include "tests/rtmp/amf_test_util.h"

TEST(RtmpControlPduTest, BodiesAndTypes)
{
    CRtmpChunkSize chunkSize(4096);
    CRtmpByteRead byteRead(0x01020304);
    CRtmpServerBandwidth serverBandwidth(2500000);
    CRtmpClientBandwidth clientBandwidth(2500000, 2);
    // With kNoValue as the last argument the ping writes a two-byte event type and two four-byte
    // values, 10 bytes in all.
    CRtmpPing ping(3, 1, 3000, CRtmpPing::kNoValue);
    struct Case {
        CRtmpPduBase* pdu;
        RtmpObjectType type;
        std::string body;
    };
    // Numbers are written high byte first: 2500000 is 0x002625A0. The client bandwidth adds one
    // byte for its second argument, which makes 5 bytes.
    const Case cases[] = {
        {&chunkSize, RTMP_OBJECT_CHUNK_SIZE, Hex("00 00 10 00")},
        {&byteRead, RTMP_OBJECT_BYTES_READ, Hex("01 02 03 04")},
        {&serverBandwidth, RTMP_OBJECT_SERVER_BW, Hex("00 26 25 A0")},
        {&clientBandwidth, RTMP_OBJECT_CLIENT_BW, Hex("00 26 25 A0 02")},
        {&ping, RTMP_OBJECT_PING, Hex("00 03 00 00 00 01 00 00 0B B8")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.type, c.pdu->GetType());
        EXPECT_EQ(c.body.size(), c.pdu->GetLength());
        EXPECT_EQ(ToHex(c.body), ToHex(EncodeExactly(*c.pdu, c.pdu->GetLength())));
    }
}

TEST(RtmpControlPduTest, ReadBack)
{
    CRtmpChunkSize chunkSize;
    CByteSource size(Hex("00 00 10 00"));
    EXPECT_EQ(0, chunkSize.Decode(size.Stream()));
    EXPECT_EQ(4096u, chunkSize.GetChunkSize());

    CRtmpByteRead byteRead;
    CByteSource bytes(Hex("00 00 01 00"));
    EXPECT_EQ(0, byteRead.Decode(bytes.Stream()));
    EXPECT_EQ(256u, byteRead.GetByteRead());

    // Two bytes cannot fill the four-byte size, so Decode has to report an error.
    CByteSource shortSize(Hex("00 10"));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, chunkSize.Decode(shortSize.Stream()));
}

TEST(RtmpControlPduTest, PingReadsTheValuesPresent)
{
    struct Case {
        std::string body;
        DWORD length;
    };
    // The length after decoding is 2 plus 4 for each value present: one gives 6, two give 10,
    // three give 14. The last body holds the event type alone; it still decodes without error, and
    // the length counts the first value, giving 6.
    const Case cases[] = {
        {Hex("00 06 00 00 00 07"), 6},
        {Hex("00 03 00 00 00 01 00 00 0B B8"), 10},
        {Hex("00 03 00 00 00 01 00 00 0B B8 00 00 00 02"), 14},
        {Hex("00 03"), 6},
    };
    for (const Case& c : cases) {
        CRtmpPing ping;
        CByteSource source(c.body);
        EXPECT_EQ(0, ping.Decode(source.Stream()));
        EXPECT_EQ(c.length, ping.GetLength());
    }
}
