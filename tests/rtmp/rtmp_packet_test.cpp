/*
 * Checks how a packet gathers the chunks of one RTMP message and decodes the body when the last
 * one arrives. AddData returns RV_ERROR_PARTIAL_DATA until the length in the header is reached;
 * after that the caller uses the PDU or the raw bytes and calls ResetData before the next message.
 * Some tests add chunks directly. Others run whole wire images through a small reader that keeps
 * one packet per channel and fills in the header fields that short headers leave out.
 */
#include "rtmp/rtmp_packet.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "rtmp/amf.h"
#include "rtmp/pdu/rtmp_control_pdu.h"
#include "rtmp/pdu/rtmp_invoke.h"
#include "rtmp/pdu/rtmp_notify.h"
#include "tests/rtmp/amf_test_util.h"
#include "tests/support/log_capture.h"

namespace {

// The pattern gives 256 different bytes before it repeats, so chunks that are swapped or lost
// change the result: byte 0 is 1 and byte 128 is 129.
std::string Body(size_t length)
{
    std::string body(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        body[i] = static_cast<char>(i * 7 + 1);
    }
    return body;
}

// Reassembles chunks the way the session does; calls back per message.
class CChunkReader
{
public:
    explicit CChunkReader(DWORD chunkSize) : m_chunkSize(chunkSize) {}

    // Chunk payload sizes seen, for checking the split.
    std::vector<DWORD> m_chunks;

    // Takes one chunk per pass: basic header, inherited fields, message header, extended
    // timestamp, then payload. The first chunk on a channel has to carry a full header, since
    // there is nothing to inherit from. A failed ASSERT only leaves this function, so callers also
    // count the messages.
    template <class OnMessage>
    void Read(const std::string& wire, OnMessage onMessage)
    {
        size_t offset = 0;
        while (offset < wire.size()) {
            CByteSource bytes(wire.substr(offset));
            CDataPackage& data = bytes.Package();
            DWORD channel = 0;
            HeaderType type = HEADER_TYPE_NONE;
            WORD used = 0;
            ASSERT_EQ(0, CRtmpHeader::GetChannelID(data, channel, type, used));
            CRtmpHeader header(type, channel);
            // A channel seen for the first time gets an empty pointer here. The reference lets the
            // new packet be stored in the map further down.
            CSmartPointer<CRtmpPacket>& packet = m_packets[channel];
            if (packet.Get()) {
                const CRtmpHeader& last = packet->GetHeader(0);
                // The inherited values are set before Decode, which then replaces the ones that
                // this header type carries.
                header.SetStreamID(last.GetStreamID());
                header.SetObjectLen(last.GetObjectLen());
                header.SetObjectType(last.GetObjectType());
                // Needed before DecodeExTS, which can tell from the timestamp alone whether a
                // continuation chunk repeats the four extra bytes. The other types read their own
                // timestamp.
                if (type == HEADER_TYPE_CONTINUATION) {
                    header.SetTimeStamp(last.GetTimeStamp());
                }
            }
            {
                CFlashStream stream(data, FALSE);
                if (type != HEADER_TYPE_CONTINUATION) {
                    ASSERT_EQ(0, header.Decode(stream));
                }
                header.DecodeExTS(stream);
            }
            if (packet.Get()) {
                packet->SetHeader(header);
            } else {
                packet = CRtmpPacket::NewRtmpPacket(header, RTMP_OBJECT_NONE);
            }
            // This is the chunk size or what the message still lacks, whichever is smaller. It
            // depends on the object length, so the header must be stored in the packet first.
            const DWORD need = packet->GetNeedDataLen(m_chunkSize);
            m_chunks.push_back(need);
            // The unread rest of the data reaches to the end of the wire, so its length gives the
            // payload's start. With 314 bytes in all and 302 left after a 12-byte header, the
            // offset is 12.
            offset = wire.size() - data.GetPackageLength();
            CByteSource chunk(wire.substr(offset, need));
            offset += need;
            const int rv = packet->AddData(chunk.Package());
            // More chunks are to come, so the packet stays in the map with what it has so far.
            if (rv == RV_ERROR_PARTIAL_DATA) {
                continue;
            }
            ASSERT_EQ(0, rv);
            onMessage(*packet.Get());
            // Empties the packet for the next message but keeps it in the map, because later short
            // headers on the channel take their fields from it.
            packet->ResetData();
        }
    }

private:
    DWORD m_chunkSize;
    // One packet per channel, so messages whose chunks are interleaved on different channels do
    // not mix.
    std::map<DWORD, CSmartPointer<CRtmpPacket>> m_packets;
};

} // namespace

TEST(RtmpPacketTest, AudioMessageOf300BytesInChunksOf128)
{
    CRtmpHeader header(HEADER_TYPE_FULL, 4);
    header.SetObjectLen(300);
    header.SetObjectType(RTMP_OBJECT_AUDIO);
    // RTMP_OBJECT_NONE leaves the message type to the header.
    CSmartPointer<CRtmpPacket> packet(CRtmpPacket::NewRtmpPacket(header, RTMP_OBJECT_NONE));
    const std::string body = Body(300);
    // 300 bytes split into 128 + 128 + 44, and only the last piece completes the message.
    const DWORD expectedNeed[] = {128, 128, 44};
    const int expectedRv[] = {RV_ERROR_PARTIAL_DATA, RV_ERROR_PARTIAL_DATA, 0};
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        const DWORD need = packet->GetNeedDataLen(128);
        EXPECT_EQ(expectedNeed[i], need);
        CByteSource chunk(body.substr(offset, need));
        offset += need;
        EXPECT_EQ(expectedRv[i], packet->AddData(chunk.Package()));
        EXPECT_EQ(need, chunk.Package().GetPackageLength()) << "the caller's chunk is left as it was";
    }
    // A complete message needs nothing more. Audio is not decoded, so there is no PDU and the
    // bytes are read through GetData.
    EXPECT_EQ(0u, packet->GetNeedDataLen(128));
    EXPECT_EQ(nullptr, packet->GetPdu());
    ASSERT_NE(nullptr, packet->GetData());
    EXPECT_EQ(body, packet->GetData()->FlattenPackage());

    packet->ResetData();
    EXPECT_EQ(nullptr, packet->GetData());
    EXPECT_EQ(0u, packet->GetDataLen());
}

TEST(RtmpPacketTest, CommandOnTheWireIsSplitAndReassembled)
{
    CAmfNull null(1);
    CAmfString text(std::string(268, 'q'), 0);
    CRtmpInvoke invoke("onRosterInfolist", 0, 1);
    invoke.SetParams(&null);
    invoke.SetParams(&text);
    const std::string body = EncodeExactly(invoke, invoke.GetLength());
    // Action 3 + 16, ID 9, null 1 and text 3 + 268 make 300 bytes, which needs three chunks of at
    // most 128.
    ASSERT_EQ(300u, body.size());

    // The channels use the one-, two- and three-byte basic headers. The second timestamp does not
    // fit in 24 bits, so the extended form is covered with each of them.
    for (DWORD channel : {3u, 64u, 320u}) {
        for (DWORD timestamp : {0u, 0x1000000u}) {
            SCOPED_TRACE(testing::Message() << "channel " << channel << " timestamp " << timestamp);
            CRtmpHeader header(HEADER_TYPE_FULL, channel);
            header.SetObjectLen(300);
            header.SetObjectType(RTMP_OBJECT_INVOKE);
            header.SetTimeStamp(timestamp);
            CChunkReader reader(128);
            int messages = 0;
            reader.Read(Chunked(header, body, 128), [&](CRtmpPacket& packet) {
                // Counted before the first ASSERT, which would leave only the lambda, so the count
                // is right even if a check fails.
                ++messages;
                ASSERT_NE(nullptr, packet.GetPdu());
                CRtmpInvoke* received = static_cast<CRtmpInvoke*>(packet.GetPdu());
                EXPECT_EQ("onRosterInfolist", received->GetAction());
                ASSERT_EQ(1u, received->GetParamNum());
                EXPECT_EQ(text.GetValue(), static_cast<CAmfString*>(received->GetValue(0u))->GetValue());
                // Header 1 still has the full type and the message's timestamp after all three
                // chunks have been added.
                EXPECT_EQ(timestamp, packet.GetHeader(1).GetTimeStamp());
                EXPECT_EQ(HEADER_TYPE_FULL, packet.GetHeader(1).GetHeaderType());
            });
            EXPECT_EQ(1, messages);
            EXPECT_EQ((std::vector<DWORD>{128, 128, 44}), reader.m_chunks);
        }
    }
}

TEST(RtmpPacketTest, EverySplitReassemblesTheSame)
{
    CAmfECMAArray* array = new CAmfECMAArray(0);
    array->Set("width", 352.0);
    array->Set("encoder", std::string("Lavf59"));
    CRtmpNotify notify("onMetaData", 1);
    notify.SetParams(array);
    const std::string body = EncodeExactly(notify, notify.GetLength());

    CRtmpHeader header(HEADER_TYPE_FULL, 5);
    header.SetObjectLen(static_cast<DWORD>(body.size()));
    header.SetObjectType(RTMP_OBJECT_NOTIFY);
    // Size 1 cuts the body between all its bytes, the body's own size is an exact fit, and one
    // more leaves the only chunk partly filled.
    for (DWORD chunkSize = 1; chunkSize <= body.size() + 1; ++chunkSize) {
        SCOPED_TRACE(chunkSize);
        CChunkReader reader(chunkSize);
        int messages = 0;
        reader.Read(Chunked(header, body, chunkSize), [&](CRtmpPacket& packet) {
            ++messages;
            ASSERT_NE(nullptr, packet.GetPdu());
            EXPECT_EQ(ToHex(body), ToHex(EncodeExactly(*packet.GetPdu(), packet.GetPdu()->GetLength())));
            ASSERT_NE(nullptr, packet.GetData()) << "a data message keeps its bytes";
            EXPECT_EQ(ToHex(body), ToHex(packet.GetData()->FlattenPackage()));
        });
        EXPECT_EQ(1, messages);
    }
}

TEST(RtmpPacketTest, ChunksOfAMessageGatherInOneBlock)
{
    // Reading a message spread over a chain of one package per chunk would
    // cost a walk of the chain per read: the chunks are gathered instead.
    const std::string body = Body(10000);
    CRtmpHeader header(HEADER_TYPE_FULL, 6);
    header.SetObjectLen(static_cast<DWORD>(body.size()));
    header.SetObjectType(RTMP_OBJECT_VIDEO);
    CSmartPointer<CRtmpPacket> packet(CRtmpPacket::NewRtmpPacket(header, RTMP_OBJECT_NONE));
    for (size_t i = 0; i < body.size(); ++i) {
        CByteSource chunk(body.substr(i, 1));
        // Only the last of the 10000 one-byte chunks may return 0.
        ASSERT_EQ(i + 1 < body.size() ? RV_ERROR_PARTIAL_DATA : 0, packet->AddData(chunk.Package()));
    }
    ASSERT_NE(nullptr, packet->GetData());
    // No next package means that the body lies in a single block.
    EXPECT_EQ(nullptr, packet->GetData()->GetNext());
    EXPECT_EQ(body, packet->GetData()->FlattenPackage());
}

TEST(RtmpPacketTest, EmptyUnsupportedAndBrokenMessages)
{
    LogCapture log;
    CRtmpHeader header(HEADER_TYPE_FULL, 3);
    // No object length is set, so the header describes an empty message.
    header.SetObjectType(RTMP_OBJECT_VIDEO);
    CSmartPointer<CRtmpPacket> packet(CRtmpPacket::NewRtmpPacket(header, RTMP_OBJECT_NONE));
    CByteSource nothing("");
    EXPECT_EQ(0, packet->AddData(nothing.Package())) << "a zero-length message is complete at once";
    EXPECT_EQ(nullptr, packet->GetData());
    EXPECT_EQ(nullptr, packet->GetPdu());

    header.SetObjectType(RTMP_OBJECT_AGGREGATE);
    header.SetObjectLen(2);
    packet->SetHeader(header);
    CByteSource two(Hex("01 02"));
    // The type is not supported, but the bytes are complete and stay in the packet. The ResetData
    // below is needed before the packet can take another message.
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, packet->AddData(two.Package()));
    EXPECT_EQ(2u, packet->GetDataLen()) << "kept until ResetData";
    EXPECT_EQ(1u, log.Count("CRtmpPacket::AddData, don't support the pdu, type =22"));
    packet->ResetData();

    header.SetObjectType(RTMP_OBJECT_NOTIFY);
    header.SetObjectLen(5);
    packet->SetHeader(header);
    // The action x is followed by the marker 0A, which the decoder does not support. Unlike the
    // unsupported type above, a failed decode leaves neither a PDU nor data behind.
    CByteSource broken(Hex("02 00 01 78 0A"));
    EXPECT_EQ(RV_ERROR_NOT_IMPLEMENTED, packet->AddData(broken.Package()));
    EXPECT_EQ(nullptr, packet->GetPdu());
    EXPECT_EQ(nullptr, packet->GetData());
    EXPECT_EQ(1u, log.Count("CRtmpPacket::AddData, decode pdu wrong, rv=10004"));
}

TEST(RtmpPacketTest, ControlMessageDecodes)
{
    CRtmpHeader header(HEADER_TYPE_FULL, 2);
    header.SetObjectType(RTMP_OBJECT_CHUNK_SIZE);
    header.SetObjectLen(4);
    // The packet is made with the constructor directly and is told its type, which matches the one
    // in the header.
    CSmartPointer<CRtmpPacket> packet(new CRtmpPacket(header, RTMP_OBJECT_CHUNK_SIZE, nullptr));
    CByteSource body(Hex("00 00 10 00"));
    EXPECT_EQ(0, packet->AddData(body.Package()));
    ASSERT_NE(nullptr, packet->GetPdu());
    EXPECT_EQ(RTMP_OBJECT_CHUNK_SIZE, packet->GetType());
    EXPECT_EQ(4096u, static_cast<CRtmpChunkSize*>(packet->GetPdu())->GetChunkSize());
}

TEST(RtmpPacketTest, HeaderTypeIsCheckedAgainstTheMessageType)
{
    LogCapture log;
    CRtmpHeader full(HEADER_TYPE_FULL, 3);
    full.SetObjectType(RTMP_OBJECT_AUDIO);
    // The header says audio and the argument says video. The mismatch is logged as a failed
    // assertion, and the call still returns.
    CSmartPointer<CRtmpPacket> wrong(CRtmpPacket::NewRtmpPacket(full, RTMP_OBJECT_VIDEO));
    EXPECT_EQ(1u, log.Count("Assert failed: type == header.GetObjectType()"));
    CRtmpHeader delta(HEADER_TYPE_TIMESTAMP_ONLY, 3);
    // Neither the argument nor the header names a type here, so the packet cannot know what it
    // will hold.
    CSmartPointer<CRtmpPacket> untyped(CRtmpPacket::NewRtmpPacket(delta, RTMP_OBJECT_NONE));
    EXPECT_EQ(1u, log.Count("Assert failed: type != RTMP_OBJECT_NONE"));
}
