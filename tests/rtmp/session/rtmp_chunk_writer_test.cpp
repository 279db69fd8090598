/*
 * Checks the bytes CRtmpChunkWriter produces: how a body is cut into chunks, which of the four
 * header types is chosen, and where an extended timestamp goes. Send chunks a message and commits
 * it, and the writer compares the next message on the same chunk stream with what was committed.
 * The last test passes the output through CRtmpChunkReader and rebuilds the original timestamps
 * from the headers it reports.
 */
#include "rtmp/session/rtmp_chunk_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "rtmp/session/rtmp_chunk_reader.h"
#include "tests/rtmp/amf_test_util.h"

namespace {

// Chunks and commits one message; its bytes.
std::string Send(CRtmpChunkWriter& writer, RtmpObjectType type, const std::string& body, DWORD channel,
                 DWORD timestamp, DWORD streamId = 1)
{
    CByteSource source(body);
    CRtmpHeader header;
    CDataPackagePtr bytes = writer.Chunk(type, source.Package(), channel, timestamp, streamId, header);
    EXPECT_TRUE(bytes);
    // The header may carry only a delta, so the absolute timestamp is handed over beside it;
    // GetTimeStamp later reports that clock.
    writer.Commit(header, timestamp);
    return bytes ? bytes->FlattenPackage() : std::string();
}

// The first chunk's header as the reader sees it.
class CFirstHeader : public IRtmpChunkReaderSink
{
public:
    int OnRtmpMessage(CRtmpPacket& packet, CRtmpHeader& header) override
    {
        headers.push_back(header);
        bodies.push_back(packet.GetData() ? packet.GetData()->FlattenPackage() : std::string());
        return 0;
    }
    std::vector<CRtmpHeader> headers;
    std::vector<std::string> bodies;
};

} // namespace

TEST(RtmpChunkWriterTest, LongMessageGoesOutInPiecesWithContinuationBytes)
{
    CRtmpChunkWriter writer;
    const std::string body(4000, 'v');
    const std::string wire = Send(writer, RTMP_OBJECT_VIDEO, body, 7, 0);
    // 4000 bytes at 128 a chunk make 32 chunks: the first behind the 12-byte header, the other 31
    // behind one byte each.
    ASSERT_EQ(12u + 4000u + 31u, wire.size());
    // Chunk stream 7, timestamp 0, length 0x0FA0 = 4000, type 9 for video, and stream id 1 with
    // its low byte first.
    EXPECT_EQ(ToHex(Hex("07 00 00 00 00 0F A0 09 01 00 00 00")), ToHex(wire.substr(0, 12)));
    // Chunk i follows the header, i full chunks and i - 1 earlier continuation bytes: offset 140
    // for i = 1, 269 for i = 2. 0xC7 is type 3 on stream 7.
    for (size_t i = 1; i < 32; ++i) {
        EXPECT_EQ(0xC7, static_cast<unsigned char>(wire[12 + i * 128 + (i - 1)])) << i;
    }
}

TEST(RtmpChunkWriterTest, HeadersAreCompressedPerChunkStream)
{
    struct Step
    {
        DWORD channel;
        size_t length;
        DWORD timestamp;
        int headerType;
        DWORD field;  // the timestamp field written
    };
    // The steps build on each other through the writer's state. After the step back to 1090 the
    // clock remains at 1100, so 1120 is written as a delta of 20, not 30.
    const Step steps[] = {
        {7, 100, 1000, 0, 1000},  // first on the chunk stream: absolute
        {7, 200, 1040, 1, 40},    // other length: delta
        {7, 200, 1080, 3, 0},     // same length and delta: one byte
        {7, 200, 1100, 2, 20},    // other delta
        {7, 200, 1090, 2, 0},     // back in time: delta 0, the clock stays
        {7, 200, 1120, 2, 20},
        {6, 50, 40, 0, 40},       // another chunk stream starts afresh
        {6, 50, 80, 2, 40},       // a type 3 behind a type 0 is never used
        {3, 30, 0, 0, 0},         // commands: always a full header
        {3, 30, 0, 0, 0},
    };
    CRtmpChunkWriter writer;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.channel << " " << step.timestamp);
        const std::string wire =
            Send(writer, RTMP_OBJECT_VIDEO, std::string(step.length, 'x'), step.channel, step.timestamp);
        // The top two bits are the header type and the low six the chunk stream id, which holds
        // for the small ids used here.
        const unsigned char first = static_cast<unsigned char>(wire[0]);
        EXPECT_EQ(step.headerType, first >> 6);
        EXPECT_EQ(step.channel, first & 0x3Fu);
        // Type 3 has no timestamp field to read; the 0 in those table rows is not checked.
        if (step.headerType < 3) {
            const DWORD field = (static_cast<unsigned char>(wire[1]) << 16) |
                                (static_cast<unsigned char>(wire[2]) << 8) | static_cast<unsigned char>(wire[3]);
            EXPECT_EQ(step.field, field);
        }
    }
    EXPECT_EQ(1120u, writer.GetTimeStamp(7));
    EXPECT_EQ(80u, writer.GetTimeStamp(6));
    EXPECT_EQ(0u, writer.GetTimeStamp(9));
}

TEST(RtmpChunkWriterTest, ExtendedTimestampIsRepeatedOnContinuationChunks)
{
    CRtmpChunkWriter writer;
    const std::string body(300, 'e');
    const std::string wire = Send(writer, RTMP_OBJECT_AUDIO, body, 70, 0x1000000);
    // Two-byte basic header (70 - 64 = 6), then the full header and the
    // extended timestamp; each continuation: C0 06 and the 4 bytes again.
    EXPECT_EQ(ToHex(Hex("00 06 FF FF FF 00 01 2C 08 01 00 00 00 01 00 00 00")), ToHex(wire.substr(0, 17)));
    EXPECT_EQ(ToHex(Hex("C0 06 01 00 00 00")), ToHex(wire.substr(17 + 128, 6)));
    EXPECT_EQ(ToHex(Hex("C0 06 01 00 00 00")), ToHex(wire.substr(17 + 128 + 6 + 128, 6)));
    // 17 header bytes, and the 300 bytes split as 128 + 128 + 44, so two continuation headers of 6
    // bytes each.
    EXPECT_EQ(17u + 300u + 12u, wire.size());
}

TEST(RtmpChunkWriterTest, WhatIsWrittenReadsBack)
{
    CRtmpChunkWriter writer;
    CRtmpChunkReader reader;
    // Both sides must use the same size, as nothing in these bytes announces a change.
    ASSERT_EQ(0, writer.SetChunkSize(100));
    ASSERT_EQ(0, reader.SetChunkSize(100));
    // Headers of types 0 (extended), 1, 3, 2 and 1.
    const DWORD times[] = {0x1000000, 0x1000028, 0x1000050, 0x1000060, 0x1000088};
    // The second message changes length, the third repeats length and delta (40), the fourth has
    // delta 16, and the last goes back to 150 bytes, which gives the header types named above.
    const size_t lengths[] = {150, 230, 230, 230, 150};
    std::string wire;
    for (size_t i = 0; i < 5; ++i) {
        wire += Send(writer, RTMP_OBJECT_VIDEO, std::string(lengths[i], static_cast<char>('a' + i)), 7, times[i]);
    }
    CByteSource source(wire);
    ASSERT_EQ(0, reader.Append(source.Package()));
    CFirstHeader sink;
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, reader.Parse(sink));
    ASSERT_EQ(5u, sink.headers.size());
    DWORD clock = 0;
    for (size_t i = 0; i < 5; ++i) {
        const CRtmpHeader& header = sink.headers[i];
        // A full header sets the clock and every other type adds its delta, so 0x1000000 + 40 + 40
        // + 16 + 40 ends at 0x1000088.
        clock = header.GetHeaderType() == HEADER_TYPE_FULL ? header.GetTimeStamp() : clock + header.GetTimeStamp();
        EXPECT_EQ(times[i], clock) << i;
        EXPECT_EQ(std::string(lengths[i], static_cast<char>('a' + i)), sink.bodies[i]);
    }
}
