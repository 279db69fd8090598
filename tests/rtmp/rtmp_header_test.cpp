/*
 * Checks how RTMP chunk headers are written and read. A header is a basic header of one to three
 * bytes with type and channel, then a message header whose size depends on the type, then an
 * extended timestamp when the value does not fit in 24 bits. Reading follows the same order in
 * three calls: GetChannelID, Decode and DecodeExTS, each going on where the one before stopped.
 * The tests cover the limits of each form, exact bytes, and the cases where a call must refuse.
 */
#include "rtmp/rtmp_header.h"

#include <gtest/gtest.h>

#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

namespace {

std::string Encode(CRtmpHeader& header)
{
    return EncodeExactly(header, header.GetEncodeLen());
}

// Reads a header back the way a receiver does: basic header, then the
// message header and the extended timestamp.
CRtmpHeader ReadBack(const std::string& bytes, WORD& used)
{
    CByteSource source(bytes);
    DWORD channel = 0;
    HeaderType type = HEADER_TYPE_NONE;
    EXPECT_EQ(0, CRtmpHeader::GetChannelID(source.Package(), channel, type, used));
    CRtmpHeader header(type, channel);
    // A continuation header has no message header, and Decode returns an error for that type.
    if (type != HEADER_TYPE_CONTINUATION) {
        EXPECT_EQ(0, header.Decode(source.Stream()));
    }
    // The result is not checked, because DecodeExTS fails by design when the timestamp is not an
    // extended one. The check on Left then proves that nothing was left unread.
    header.DecodeExTS(source.Stream());
    EXPECT_EQ(0u, source.Left());
    return header;
}

} // namespace

TEST(RtmpHeaderTest, BasicHeaderForms)
{
    struct Case {
        std::string bytes;
        HeaderType type;
        DWORD channel;
        WORD used;
    };
    // The top two bits give the type. Low six bits of 0 mean that one more byte holds the channel
    // less 64, so 40 05 is 5 + 64 = 69. Low bits of 1 mean two more bytes, low byte first: 81 10
    // 02 is 16 + 2 * 256 + 64 = 592.
    const Case cases[] = {
        {Hex("03"), HEADER_TYPE_FULL, 3, 1},
        {Hex("40 05"), HEADER_TYPE_NO_STREAM_ID, 69, 2},
        {Hex("81 10 02"), HEADER_TYPE_TIMESTAMP_ONLY, 592, 3},
        {Hex("C1 FF FF"), HEADER_TYPE_CONTINUATION, 65599, 3},
    };
    for (const Case& c : cases) {
        CByteSource source(c.bytes + Hex("AA"));
        DWORD channel = 0;
        HeaderType type = HEADER_TYPE_NONE;
        WORD used = 0;
        EXPECT_EQ(0, CRtmpHeader::GetChannelID(*source.Stream().GetBuf(), channel, type, used));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.channel, channel);
        EXPECT_EQ(c.used, used);
        EXPECT_EQ(1u, source.Left()) << "only the basic header is consumed";
    }

    LogCapture log;
    // The low bits of 0x41 announce the three-byte form, but only two bytes are there.
    CByteSource truncated(Hex("41 10"));
    DWORD channel = 0;
    HeaderType type = HEADER_TYPE_NONE;
    WORD used = 0;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, CRtmpHeader::GetChannelID(*truncated.Stream().GetBuf(), channel, type, used));
    EXPECT_EQ(2, used);
}

TEST(RtmpHeaderTest, EveryTypeAndBasicHeaderFormRoundTrips)
{
    // The channels sit at the limits of the three forms: 63 is the last for one byte, 64 to 319
    // take two, and 320 to 65599 take three. Channels 0 and 1 cannot be used, as those values mark
    // the longer forms.
    for (DWORD channel : {2u, 3u, 63u, 64u, 69u, 319u, 320u, 592u, 65599u}) {
        for (int type = HEADER_TYPE_FULL; type <= HEADER_TYPE_CONTINUATION; ++type) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " type " << type);
            CRtmpHeader header(static_cast<HeaderType>(type), channel);
            header.SetTimeStamp(0x123456);
            header.SetObjectLen(300);
            header.SetObjectType(RTMP_OBJECT_VIDEO);
            header.SetStreamID(1);
            const std::string bytes = Encode(header);
            const DWORD basic = channel < 64 ? 1 : channel < 320 ? 2 : 3;
            // GetHeaderLen counts the basic header as one byte, so that byte is replaced by the
            // real size. A full header on channel 320 takes 3 + 12 - 1 = 14 bytes.
            EXPECT_EQ(basic + header.GetHeaderLen() - 1, bytes.size());

            WORD used = 0;
            CRtmpHeader read = ReadBack(bytes, used);
            EXPECT_EQ(basic, used);
            EXPECT_EQ(channel, read.GetChannelID());
            EXPECT_EQ(header.GetHeaderType(), read.GetHeaderType());
            // These comparisons rely on the order of the enum: each later type carries fewer
            // fields, so only the fields that were on the wire are checked.
            if (type <= HEADER_TYPE_TIMESTAMP_ONLY) {
                EXPECT_EQ(0x123456u, read.GetTimeStamp());
            }
            if (type <= HEADER_TYPE_NO_STREAM_ID) {
                EXPECT_EQ(300u, read.GetObjectLen());
                EXPECT_EQ(RTMP_OBJECT_VIDEO, read.GetObjectType());
            }
            if (type == HEADER_TYPE_FULL) {
                EXPECT_EQ(1u, read.GetStreamID());
            }
        }
    }
}

TEST(RtmpHeaderTest, FullHeaderBytes)
{
    CRtmpHeader header(HEADER_TYPE_FULL, 3);
    EXPECT_EQ(12, header.GetHeaderLen());
    header.SetTimeStamp(40);
    header.SetObjectLen(300);
    header.SetObjectType(RTMP_OBJECT_INVOKE);
    header.SetStreamID(1);
    // Timestamp 40 (00 00 28) and length 300 (00 01 2C) are written high byte first, but the
    // stream ID goes low byte first.
    EXPECT_EQ(ToHex(Hex("03 00 00 28 00 01 2C 14 01 00 00 00")), ToHex(Encode(header)));

    header.SetHeaderType(HEADER_TYPE_CONTINUATION);
    EXPECT_EQ(1, header.GetHeaderLen());
    EXPECT_EQ(ToHex(Hex("C3")), ToHex(Encode(header)));

    // Longer basic headers take the new type as well.
    CRtmpHeader far(HEADER_TYPE_FULL, 100);
    far.SetHeaderType(HEADER_TYPE_CONTINUATION);
    // Channel 100 needs the two-byte form: 100 - 64 = 0x24.
    EXPECT_EQ(ToHex(Hex("C0 24")), ToHex(Encode(far)));
}

TEST(RtmpHeaderTest, TypeFromTheFirstByte)
{
    // The cast selects the constructor that takes a raw first byte. 0x85 splits into type 2 and
    // channel 5.
    CRtmpHeader header(static_cast<BYTE>(0x85));
    EXPECT_EQ(HEADER_TYPE_TIMESTAMP_ONLY, header.GetHeaderType());
    EXPECT_EQ(5u, header.GetChannelID());
    EXPECT_EQ(4, header.GetHeaderLen());

    LogCapture log;
    header.SetHeaderType(HEADER_TYPE_NONE);
    EXPECT_EQ(0, header.GetHeaderLen());
    EXPECT_EQ(1u, log.Count("Assert failed: FALSE"));
}

TEST(RtmpHeaderTest, ExtendedTimestamps)
{
    CRtmpHeader header(HEADER_TYPE_FULL, 4);
    // 0xFFFFFE is the largest value that fits in the three-byte field, since 0xFFFFFF there
    // announces the extended form.
    header.SetTimeStamp(0xFFFFFE);
    EXPECT_EQ(0xFFFFFEu, header.GetTimeStamp());
    EXPECT_EQ(12u, header.GetEncodeLen());
    header.SetTimeStamp(0xFFFFFF);
    EXPECT_EQ(0xFFFFFFu, header.GetTimeStamp());
    header.SetTimeStamp(0x12345678);
    EXPECT_EQ(0x12345678u, header.GetTimeStamp());
    EXPECT_EQ(16u, header.GetEncodeLen());
    header.SetObjectLen(10);
    header.SetObjectType(RTMP_OBJECT_AUDIO);
    // The three FF bytes stand in for the timestamp, and the real value follows the message header
    // in four bytes, which gives 12 + 4 = 16.
    EXPECT_EQ(ToHex(Hex("04 FF FF FF 00 00 0A 08 00 00 00 00 12 34 56 78")), ToHex(Encode(header)));

    WORD used = 0;
    EXPECT_EQ(0x12345678u, ReadBack(Encode(header), used).GetTimeStamp());

    // Continuation chunks of such a message repeat the extended timestamp.
    CRtmpHeader continuation(header);
    continuation.SetHeaderType(HEADER_TYPE_CONTINUATION);
    EXPECT_EQ(ToHex(Hex("C4 12 34 56 78")), ToHex(Encode(continuation)));
    CRtmpHeader next(HEADER_TYPE_CONTINUATION, 4);
    // A continuation header has no field that announces the extended form, so the previous
    // timestamp must be set before DecodeExTS can know that four bytes follow.
    next.SetTimeStamp(header.GetTimeStamp());
    CByteSource source(Hex("12 34 56 78"));
    EXPECT_EQ(0, next.DecodeExTS(source.Stream()));
    EXPECT_EQ(0x12345678u, next.GetTimeStamp());

    // A later small timestamp replaces the extended one.
    header.SetTimeStamp(40);
    EXPECT_EQ(40u, header.GetTimeStamp());
    EXPECT_EQ(12u, header.GetEncodeLen());
    // Bytes are available, but a timestamp of 40 is not extended, so DecodeExTS must refuse.
    CByteSource none(Hex("00 00 00 01"));
    EXPECT_EQ(RV_ERROR_FAILURE, header.DecodeExTS(none.Stream()));
}

TEST(RtmpHeaderTest, ContinuationHeaderHasNoMessageHeaderToRead)
{
    CRtmpHeader header(HEADER_TYPE_CONTINUATION, 3);
    CByteSource source(Hex("00 00 01"));
    EXPECT_EQ(RV_ERROR_INVALID_STATE, header.Decode(source.Stream()));
    EXPECT_EQ(3u, source.Left());
}
