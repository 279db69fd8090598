/*
 * Feeds hand-made chunk streams to CRtmpChunkReader and checks the messages that come out. Header
 * and Chunked build the wire bytes, Feed appends them in pieces and parses after each, and
 * CMessageRecorder keeps what the reader delivers. RV_ERROR_PARTIAL_DATA is the normal end of a
 * run here: the reader has used up its input and waits for more. Other tests cover bad streams,
 * chunk size limits, a sink that stops the parsing, and the handshake bytes ahead of the chunks.
 */
#include "rtmp/session/rtmp_chunk_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtmp/pdu/rtmp_invoke.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// One delivered message, with its body flattened into a string so that it can be compared after
// the callback has returned.
struct Message
{
    DWORD channel;
    RtmpObjectType type;
    HeaderType headerType;
    DWORD timestamp;
    std::string body;
};

// Records each message and answers with `result`; a test sets that to an error to make Parse stop.
class CMessageRecorder : public IRtmpChunkReaderSink
{
public:
    int OnRtmpMessage(CRtmpPacket& packet, CRtmpHeader& header) override
    {
        // A message may come without data; its body is then recorded as empty.
        const CDataPackage* data = packet.GetData();
        messages.push_back({header.GetChannelID(), header.GetObjectType(), header.GetHeaderType(),
                            header.GetTimeStamp(), data ? data->FlattenPackage() : std::string()});
        return result;
    }

    std::vector<Message> messages;
    int result = 0;
};

std::string Body(size_t length, char seed)
{
    std::string body(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // The step of 13 makes the pattern repeat only after 256 bytes, so a chunk of 128 put in
        // the wrong place changes the body.
        body[i] = static_cast<char>(seed + i * 13);
    }
    return body;
}

// The timestamp is the value of the header's field: absolute for a full header, a delta for types
// 1 and 2.
CRtmpHeader Header(HeaderType type, DWORD channel, RtmpObjectType objectType, size_t length, DWORD timestamp)
{
    CRtmpHeader header(type, channel);
    header.SetObjectType(objectType);
    header.SetObjectLen(static_cast<DWORD>(length));
    header.SetStreamID(1);
    header.SetTimeStamp(timestamp);
    return header;
}

// Feeds the bytes in pieces of `piece` and parses after each.
int Feed(CRtmpChunkReader& reader, CMessageRecorder& sink, const std::string& wire, size_t piece)
{
    int rv = RV_ERROR_PARTIAL_DATA;
    for (size_t offset = 0; offset < wire.size(); offset += piece) {
        CByteSource bytes(wire.substr(offset, piece));
        EXPECT_EQ(0, reader.Append(bytes.Package()));
        rv = reader.Parse(sink);
        // Any result but "more data needed" ends the feed, and the remaining pieces are never
        // appended.
        if (rv != RV_ERROR_PARTIAL_DATA) {
            return rv;
        }
    }
    return rv;
}

} // namespace

TEST(RtmpChunkReaderTest, InterleavedChunkStreamsReassembleInAnySplit)
{
    // Audio on 4 (one-byte id), video on 64 and 320 (two- and three-byte
    // ids whose low bytes agree), the video with an extended timestamp that
    // its continuation chunks repeat; chunks of the three interleave.
    const std::string audio = Body(300, 'a');
    const std::string video = Body(260, 'v');
    const std::string other = Body(200, 'o');
    const std::string a = Chunked(Header(HEADER_TYPE_FULL, 4, RTMP_OBJECT_AUDIO, 300, 1000), audio, 128);
    // Id 64 is sent as 64 - 64 = 0 in one extra byte and 320 as 256 in two, whose low byte is also
    // 0, so a reader that kept just that byte would mix the two streams. The timestamp is above
    // 0xFFFFFF and needs the extended field.
    const std::string v = Chunked(Header(HEADER_TYPE_FULL, 64, RTMP_OBJECT_VIDEO, 260, 0x1000000), video, 128);
    const std::string o = Chunked(Header(HEADER_TYPE_FULL, 320, RTMP_OBJECT_VIDEO, 200, 7), other, 128);
    // Cut each wire form behind its first chunk and interleave the pieces.
    const size_t aFirst = 12 + 128;
    // Two bytes of basic header, 11 of message header, 4 of extended timestamp, then the first 128
    // of the body. The third stream has a three-byte basic header and no extended timestamp.
    const size_t vFirst = 2 + 11 + 4 + 128;
    const size_t oFirst = 3 + 11 + 128;
    const std::string wire = a.substr(0, aFirst) + v.substr(0, vFirst) + o.substr(0, oFirst) + a.substr(aFirst) +
                             v.substr(vFirst) + o.substr(oFirst);
    // The whole wire at once, single bytes, and two sizes that do not divide the chunks evenly, so
    // that cuts fall inside headers as well as bodies.
    for (size_t piece : {wire.size(), size_t(1), size_t(7), size_t(129)}) {
        SCOPED_TRACE(piece);
        CRtmpChunkReader reader;
        CMessageRecorder sink;
        EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Feed(reader, sink, wire, piece));
        // Messages arrive in the order of their last chunks, and the rest of the audio comes first
        // on the wire.
        ASSERT_EQ(3u, sink.messages.size());
        EXPECT_EQ(4u, sink.messages[0].channel);
        EXPECT_EQ(audio, sink.messages[0].body);
        EXPECT_EQ(1000u, sink.messages[0].timestamp);
        EXPECT_EQ(64u, sink.messages[1].channel);
        EXPECT_EQ(video, sink.messages[1].body);
        EXPECT_EQ(0x1000000u, sink.messages[1].timestamp);
        EXPECT_EQ(320u, sink.messages[2].channel);
        EXPECT_EQ(other, sink.messages[2].body);
        EXPECT_EQ(0u, reader.GetLength());
    }
}

TEST(RtmpChunkReaderTest, ShortLastChunkIsReadWithoutWaitingForMore)
{
    // 129 bytes at chunk size 128: the last chunk is C3 and one byte.
    const std::string body = Body(129, 'x');
    const std::string wire = Chunked(Header(HEADER_TYPE_FULL, 3, RTMP_OBJECT_AUDIO, 129, 0), body, 128);
    ASSERT_EQ(0xC3, static_cast<unsigned char>(wire[wire.size() - 2]));
    CRtmpChunkReader reader;
    CMessageRecorder sink;
    // The first piece ends right before the last chunk, so the second is just C3 and one body
    // byte. A reader that waited for a full chunk or a longer header would never deliver the
    // message.
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Feed(reader, sink, wire, wire.size() - 2));
    ASSERT_EQ(1u, sink.messages.size());
    EXPECT_EQ(body, sink.messages[0].body);
}

TEST(RtmpChunkReaderTest, LaterHeadersTakeWhatTheyOmitFromTheirChunkStream)
{
    // Video on chunk stream 6: a full header at 5000, a type-1 header with
    // another length and delta 40, a type-2 header with delta 33, then a
    // type-3 header that repeats all of it. An extended type-0 timestamp
    // makes the next type-3 message carry it again.
    const std::string one = Body(10, '1');
    const std::string two = Body(20, '2');
    std::string wire = Chunked(Header(HEADER_TYPE_FULL, 6, RTMP_OBJECT_VIDEO, 10, 5000), one, 128);
    wire += Chunked(Header(HEADER_TYPE_NO_STREAM_ID, 6, RTMP_OBJECT_VIDEO, 20, 40), two, 128);
    wire += Chunked(Header(HEADER_TYPE_TIMESTAMP_ONLY, 6, RTMP_OBJECT_VIDEO, 20, 33), two, 128);
    wire += Chunked(Header(HEADER_TYPE_CONTINUATION, 6, RTMP_OBJECT_VIDEO, 20, 33), two, 128);
    wire += Chunked(Header(HEADER_TYPE_FULL, 7, RTMP_OBJECT_AUDIO, 10, 0x2000000), one, 128);
    wire += Chunked(Header(HEADER_TYPE_CONTINUATION, 7, RTMP_OBJECT_AUDIO, 10, 0x2000000), one, 128);
    CRtmpChunkReader reader;
    CMessageRecorder sink;
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Feed(reader, sink, wire, wire.size()));
    ASSERT_EQ(6u, sink.messages.size());
    const HeaderType types[] = {HEADER_TYPE_FULL, HEADER_TYPE_NO_STREAM_ID, HEADER_TYPE_TIMESTAMP_ONLY,
                                HEADER_TYPE_CONTINUATION, HEADER_TYPE_FULL, HEADER_TYPE_CONTINUATION};
    // The header reports the field as received, not a running clock: 40 and not 5040 for the
    // second message. Type 3 repeats the last value, 33, or the extended timestamp on stream 7.
    const DWORD timestamps[] = {5000, 40, 33, 33, 0x2000000, 0x2000000};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(types[i], sink.messages[i].headerType) << "restored to the first chunk's type";
        EXPECT_EQ(timestamps[i], sink.messages[i].timestamp);
        EXPECT_EQ(i == 0 || i >= 4 ? one : two, sink.messages[i].body);
    }
}

TEST(RtmpChunkReaderTest, StreamsThatCannotBeReadFail)
{
    LogCapture log;
    struct Case
    {
        const char* wire;
        int rv;
    };
    // 0x89 is type 2 and 0xC9 type 3, both on chunk stream 9. The first has its three timestamp
    // bytes, so the header is complete and the failure is not for lack of data.
    const Case cases[] = {
        // Type 2 and type 3 on a chunk stream never seen.
        {"89 00 00 00", RV_ERROR_INVALID_STATE},
        {"C9", RV_ERROR_INVALID_STATE},
    };
    for (const Case& c : cases) {
        CRtmpChunkReader reader;
        CMessageRecorder sink;
        EXPECT_EQ(c.rv, Feed(reader, sink, Hex(c.wire), 64)) << c.wire;
        EXPECT_TRUE(sink.messages.empty());
    }
    EXPECT_EQ(2u, log.Count("can't find the last header, nChannel=9"));
}

TEST(RtmpChunkReaderTest, ChunkSizeIsBoundedAndEmptyMessagesComplete)
{
    CRtmpChunkReader reader;
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.SetChunkSize(0));
    // The size has to fit in 31 bits and be at least 1. A refused value leaves the default of 128
    // in force.
    EXPECT_EQ(RV_ERROR_INVALID_ARG, reader.SetChunkSize(0x80000000));
    EXPECT_EQ(128u, reader.GetChunkSize());
    EXPECT_EQ(0, reader.SetChunkSize(0x7FFFFFFF));

    CMessageRecorder sink;
    // With a length of 0 no body bytes follow, so the message has to complete on its header alone.
    const std::string wire = Chunked(Header(HEADER_TYPE_FULL, 5, RTMP_OBJECT_NOTIFY, 0, 9), "", 128);
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Feed(reader, sink, wire, wire.size()));
    ASSERT_EQ(1u, sink.messages.size());
    EXPECT_EQ(9u, sink.messages[0].timestamp);
}

TEST(RtmpChunkReaderTest, NewMessageHeaderDropsAnUnfinishedMessage)
{
    LogCapture log;
    const std::string body = Body(200, 'b');
    const std::string first = Chunked(Header(HEADER_TYPE_FULL, 6, RTMP_OBJECT_AUDIO, 200, 0), body, 128);
    // The first message is cut after its 12 header bytes and 128 of 200 body bytes. The full
    // header that follows on the same chunk stream starts a new message, and only that one is
    // delivered.
    const std::string wire = first.substr(0, 12 + 128) +
                             Chunked(Header(HEADER_TYPE_FULL, 6, RTMP_OBJECT_AUDIO, 200, 0), body, 128);
    CRtmpChunkReader reader;
    CMessageRecorder sink;
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Feed(reader, sink, wire, wire.size()));
    ASSERT_EQ(1u, sink.messages.size());
    EXPECT_EQ(body, sink.messages[0].body);
    EXPECT_EQ(1u, log.Count("drops an unfinished one of 128 bytes"));
}

TEST(RtmpChunkReaderTest, SinkResultEndsParsing)
{
    const std::string body = Body(4, 'c');
    const std::string one = Chunked(Header(HEADER_TYPE_FULL, 4, RTMP_OBJECT_AUDIO, 4, 0), body, 128);
    CRtmpChunkReader reader;
    CMessageRecorder sink;
    // The recorder still stores the message before it returns the error, hence one message below.
    sink.result = RV_ERROR_INVALID_STATE;
    EXPECT_EQ(RV_ERROR_INVALID_STATE, Feed(reader, sink, one + one, 1024));
    EXPECT_EQ(1u, sink.messages.size());
    // The first message is consumed even though the sink failed, and the second stays unread in
    // the buffer.
    EXPECT_EQ(one.size(), reader.GetLength()) << "the second message waits";
}

TEST(RtmpChunkReaderTest, ChunkSizeOneStaysLinear)
{
    // A quarter of a megabyte in one-byte chunks: work that grows with the
    // square of the chunks would take minutes.
    const size_t size = 1 << 18;
    const std::string body = Body(size, 'l');
    // Each body byte after the first is preceded by a one-byte type-3 header, so the wire is 12 +
    // 262144 + 262143 bytes long.
    const std::string wire = Chunked(Header(HEADER_TYPE_FULL, 4, RTMP_OBJECT_VIDEO, size, 0), body, 1);
    CRtmpChunkReader reader;
    ASSERT_EQ(0, reader.SetChunkSize(1));
    CMessageRecorder sink;
    EXPECT_EQ(RV_ERROR_PARTIAL_DATA, Feed(reader, sink, wire, 64 * 1024));
    ASSERT_EQ(1u, sink.messages.size());
    // A plain comparison, so a failure does not print both quarter-megabyte strings.
    EXPECT_TRUE(body == sink.messages[0].body);
}

TEST(RtmpChunkReaderTest, HandshakeBytesAreTakenOffTheFrontWhenAllThere)
{
    // S0 S1 S2 in pieces of 1000 bytes: whole with the fourth piece, whose
    // last 927 bytes stay for the chunks.
    std::string bytes = Body(4000, 's');
    bytes[0] = 3;
    CRtmpChunkReader reader;
    BYTE version = 0;
    for (size_t piece = 0; piece < 4; ++piece) {
        // Called with 0, 1000, 2000 and 3000 bytes buffered, all short of 3073 = 1 + 1536 + 1536.
        // A failed call must take nothing, or the final one would come up short.
        EXPECT_EQ(RV_ERROR_PARTIAL_DATA, reader.Skip(3073, version)) << piece;
        CByteSource source(bytes.substr(piece * 1000, 1000));
        ASSERT_EQ(0, reader.Append(source.Package()));
    }
    // The version is the first byte, S0, and 4000 - 3073 = 927 bytes remain.
    EXPECT_EQ(0, reader.Skip(3073, version));
    EXPECT_EQ(3, version);
    EXPECT_EQ(927u, reader.GetLength());
}
