/*
 * Checks CRTPPacket against header bytes written out by hand: headers built through the setters,
 * received headers read back, headers that grow in front of an existing payload, copies, and
 * validation, with the byte-order helpers last. Where the third constructor argument is 1, the
 * packet works directly on the caller's array, so a test can fill the array and read it through
 * the packet, or set fields and compare the array. The two-argument constructor gives the packet a
 * buffer of its own.
 */
#include "rtmp/rtp/rtp_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rtmp/rtp/rtp_byte_order.h"

namespace {

// Takes get_packet_size() bytes from the start of the buffer, so a comparison covers header and
// payload but not the spare capacity behind them.
std::vector<unsigned char> Bytes(const CRTPPacket& packet)
{
    return std::vector<unsigned char>(packet.get_buffer(), packet.get_buffer() + packet.get_packet_size());
}

} // namespace

TEST(RtpPacketTest, NewPacketIsVersionTwoWithEmptyFields)
{
    CRTPPacket packet(1500);
    EXPECT_EQ(2u, packet.get_version());
    EXPECT_FALSE(packet.get_pad_flag());
    EXPECT_FALSE(packet.get_extension_flag());
    EXPECT_FALSE(packet.get_marker_flag());
    EXPECT_EQ(0u, packet.get_payload_type());
    EXPECT_EQ(0, packet.get_contrib_src_count());
    EXPECT_EQ(0, packet.get_sequence_number());
    EXPECT_EQ(0u, packet.get_timestamp());
    EXPECT_EQ(0u, packet.get_sync_source());
    // The fixed header is 2 bytes of flags and type, 2 of sequence number, 4 of timestamp and 4 of
    // source. Its 12 bytes are reported as header size while the packet size is still 0.
    EXPECT_EQ(12, packet.get_header_size());
    EXPECT_EQ(0, packet.get_packet_size());
    EXPECT_EQ(1500, packet.get_buffer_size());
}

// The speaker's audio header: fields written over its own zeroed buffer.
TEST(RtpPacketTest, SpeakerAudioHeaderBytes)
{
    // The array must be larger than the 12 bytes wrapped below, because set_first_audio_packet_len
    // appends a 4-byte extension in place and takes the packet to 16 bytes.
    unsigned char buffer[128] = {};
    CRTPPacket packet(buffer, 12, 1);
    packet.set_version(2);
    packet.set_payload_type(105);
    packet.set_sequence_number(7);
    packet.set_timestamp(1000);
    packet.set_sync_source(0x01020304);
    packet.set_first_audio_packet_len(1);

    // 0x90 is version 2 (0x80) plus the extension bit 0x10, which set_first_audio_packet_len
    // turned on. 0x69 is 105 with the marker clear, and 1000 goes out high byte first as 0x03E8.
    const std::vector<unsigned char> expected = {0x90, 0x69, 0x00, 0x07, 0x00, 0x00, 0x03, 0xE8,
                                                 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(expected, Bytes(packet));
    EXPECT_EQ(packet.get_buffer(), buffer);
    EXPECT_EQ(1u, packet.get_first_audio_packet_len());

    // A second call leaves the extension as it is.
    packet.set_first_audio_packet_len(99);
    EXPECT_EQ(16, packet.get_packet_size());
    EXPECT_EQ(1u, packet.get_first_audio_packet_len());
}

TEST(RtpPacketTest, ReadsReceivedHeaderAndSplitsTheExtensionWord)
{
    // 0xE1 is the marker bit 0x80 over payload type 0x61. The last four bytes are the extension
    // word, which lies outside the 12 bytes wrapped and is decoded separately below.
    unsigned char wire[16] = {0x90, 0xE1, 0x12, 0x34, 0x00, 0x01, 0x00, 0x00,
                              0xCA, 0xFE, 0xBA, 0xBE, 0x30, 0x05, 0x00, 0x10};
    CRTPPacket packet(wire, 12, 1);
    EXPECT_EQ(2u, packet.get_version());
    EXPECT_TRUE(packet.get_marker_flag());
    EXPECT_EQ(0x61u, packet.get_payload_type());
    EXPECT_EQ(0x1234, packet.get_sequence_number());
    EXPECT_EQ(0x10000u, packet.get_timestamp());
    EXPECT_EQ(0xCAFEBABEu, packet.get_sync_source());
    EXPECT_TRUE(packet.get_extension_flag());
    // The header names an extension the 12 wrapped bytes do not hold.
    EXPECT_EQ(0, packet.get_payload_size());

    unsigned int raw = 0;
    // The copy keeps the four bytes in wire order whatever their alignment; GetExtenFlagFrombuf
    // then gives a host value whose hex digits read as on the wire.
    memcpy(&raw, wire + 12, sizeof(raw));
    const unsigned int word = CRTPPacket::GetExtenFlagFrombuf(raw);
    EXPECT_EQ(0x30050010u, word);

    unsigned short field = 0xFFFF;
    unsigned short length = 0;
    unsigned char channel = 0;
    // The second argument picks the part of 0x30050010: 0 gives the 12 bits below the top nibble
    // (0x005), 1 the low 16 bits (0x0010), 2 the top nibble (3). The output must have the matching
    // width, two bytes for 0 and 1, one byte for 2.
    CRTPPacket::DecodeExtenFlag(word, 0, &field);
    CRTPPacket::DecodeExtenFlag(word, 1, &length);
    CRTPPacket::DecodeExtenFlag(word, 2, &channel);
    EXPECT_EQ(5, field);
    EXPECT_EQ(16, length);
    EXPECT_EQ(3, channel);

    // The field still holds 5 from above, so reading 0 shows that it was written.
    CRTPPacket::DecodeExtenFlag(0x30010010u, 0, &field);
    EXPECT_EQ(0, field) << "a 12-bit field of 1 reads as 0";
    unsigned char untouched = 0xAB;
    // Selector 3 names no part of the word, and the output keeps its old value.
    CRTPPacket::DecodeExtenFlag(word, 3, &untouched);
    EXPECT_EQ(0xAB, untouched);
}

TEST(RtpPacketTest, HeaderSizeFollowsTheExtensionKind)
{
    struct Case {
        unsigned char extension[4];
        int headerSize;
    };
    // The first half-word decides the kind. Non-zero means a single word, 12 + 4 = 16. Zero means
    // the standard form, whose second half-word counts the data words, so 2 gives 12 + 4 + 2 * 4 =
    // 24.
    const Case cases[] = {
        {{0x10, 0x00, 0x00, 0x00}, 16}, // our one-word extension
        {{0x00, 0x00, 0x00, 0x02}, 24}, // standard, two words of data
        {{0x00, 0x00, 0x00, 0x00}, 16}, // standard, no data
    };
    for (const Case& c : cases) {
        // Only the first byte is set: version 2, the extension bit, and a contributing source
        // count of 0, which puts the extension at offset 12.
        unsigned char wire[64] = {0x90};
        memcpy(wire + 12, c.extension, 4);
        CRTPPacket packet(wire, sizeof(wire), 1);
        EXPECT_EQ(c.headerSize, packet.get_header_size());
        EXPECT_EQ(64 - c.headerSize, packet.get_payload_size());
        EXPECT_EQ(wire + c.headerSize, packet.get_payload_ptr());
    }
}

TEST(RtpPacketTest, ExtensionReadStopsAtTheEndOfTheBuffer)
{
    // A received standard extension claiming 65535 words, with one present.
    unsigned char wire[20] = {0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 'a', 'b', 'c', 'd'};
    CRTPPacket packet(wire, sizeof(wire), 1);
    char out[64] = {};
    int length = sizeof(out);
    // The length is the capacity of the output on entry and the number of bytes copied on return.
    // Only 20 - 16 = 4 bytes follow the extension's head, so 4 are copied in spite of the claimed
    // count.
    ASSERT_TRUE(packet.get_extension(0, out, &length));
    EXPECT_EQ(4, length);
    EXPECT_EQ(0, memcmp(out, "abcd", 4));

    // A negative capacity makes the read fail even though the extension matches.
    length = -1;
    EXPECT_FALSE(packet.get_extension(0, out, &length));
}

TEST(RtpPacketTest, HeaderGrowthKeepsThePayload)
{
    CRTPPacket packet(256);
    // The payload is written in place first and counted afterwards by set_payload_size, which
    // gives 12 + 5 = 17.
    memcpy(packet.get_payload_ptr(), "voice", 5);
    packet.set_payload_size(5);
    EXPECT_EQ(17, packet.get_packet_size());

    // A zero profile: a non-zero first half-word would read as our own word.
    char profileData[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    // Six bytes are padded to two whole words, so the header grows by 4 + 8 and the payload moves
    // from offset 12 to 24. A payload pointer taken earlier is stale from here on.
    packet.set_extension(0, profileData, sizeof(profileData));
    EXPECT_TRUE(packet.get_extension_flag());
    EXPECT_EQ(12 + 4 + 8, packet.get_header_size());
    EXPECT_EQ(0, memcmp(packet.get_payload_ptr(), "voice", 5));

    // Setting index 1 on an empty list also creates index 0, filled with zero. The 8 new bytes go
    // in front of the extension, so extension and payload both move.
    packet.set_contrib_source(1, 0x11223344);
    EXPECT_EQ(2, packet.get_contrib_src_count());
    EXPECT_EQ(0x11223344u, packet.get_contrib_source(1));
    EXPECT_EQ(0u, packet.get_contrib_source(0));
    EXPECT_EQ(0, memcmp(packet.get_payload_ptr(), "voice", 5));

    char out[16] = {};
    int length = sizeof(out);
    ASSERT_TRUE(packet.get_extension(0, out, &length));
    // The padded length comes back, not the 6 bytes passed in; the two extra bytes are zero.
    EXPECT_EQ(8, length);
    EXPECT_EQ(0, memcmp(out, "abcdef\0\0", 8));
    EXPECT_FALSE(packet.get_extension(0x1234, out, &length));

    // A second extension is refused.
    packet.set_extension(0x1234, profileData, 4);
    EXPECT_FALSE(packet.get_extension(0x1234, out, &length));
    // 12 fixed, 8 for two sources, 4 + 8 for the first extension: the refused one added nothing.
    EXPECT_EQ(12 + 8 + 4 + 8, packet.get_header_size());
}

TEST(RtpPacketTest, PayloadTypeAndMarkerShareTheirByte)
{
    CRTPPacket packet(64);
    packet.set_marker_flag(true);
    packet.set_payload_type(97);
    EXPECT_TRUE(packet.get_marker_flag());
    EXPECT_EQ(97u, packet.get_payload_type());
    // 97 has bits that 8 lacks, so the old type must be cleared and not merely combined with the
    // new one, while the marker in the top bit survives.
    packet.set_payload_type(8);
    EXPECT_EQ(8u, packet.get_payload_type());
    EXPECT_TRUE(packet.get_marker_flag());
    packet.set_marker_flag(false);
    EXPECT_EQ(8u, packet.get_payload_type());
    EXPECT_EQ(2u, packet.get_version());
    EXPECT_EQ(12, packet.get_rtp_head_length());
    packet.set_version(3);
    // The head length follows the version field: 12 for version 2, 20 for version 3.
    EXPECT_EQ(20, packet.get_rtp_head_length());
}

TEST(RtpPacketTest, CopiesCarryTheBytes)
{
    unsigned char wire[20] = {0x80, 0x0A, 0x00, 0x09};
    memcpy(wire + 12, "payload!", 8);
    CRTPPacket copied(wire, sizeof(wire));
    // The capacity is the default size, not the 20 bytes passed in; those set the packet size,
    // which leaves 20 - 12 = 8 bytes of payload.
    EXPECT_EQ(static_cast<int>(CRTPPacket::RTP_DEFAULT_BUFFER_SIZE), copied.get_buffer_size());
    EXPECT_EQ(8, copied.get_payload_size());
    EXPECT_NE(wire, copied.get_buffer());

    CRTPPacket again(copied);
    EXPECT_EQ(9, again.get_sequence_number());
    EXPECT_EQ(0, memcmp(again.get_payload_ptr(), "payload!", 8));

    CRTPPacket assigned(16);
    // The target starts with room for 16 bytes, too few for the 20 of the source, so assignment
    // has to take over the buffer size as well.
    assigned = copied;
    EXPECT_EQ(copied.get_buffer_size(), assigned.get_buffer_size());
    EXPECT_EQ(Bytes(copied), Bytes(assigned));

    // In this mode the payload size is 0 although the packet size covers all 20 bytes, unlike the
    // two-argument form above.
    CRTPPacket owned(wire, sizeof(wire), RTP_PACKET_COPY);
    EXPECT_EQ(20, owned.get_packet_size());
    EXPECT_EQ(0, owned.get_payload_size());
    CRTPPacket empty(wire, sizeof(wire), RTP_PACKET_ALLOCATED);
    EXPECT_EQ(nullptr, empty.get_buffer());

    // A fresh packet's copy can still be written.
    CRTPPacket fresh(64);
    // The source has a packet size of 0, yet its copy needs real storage, or the setter below
    // would have nowhere to write.
    CRTPPacket freshCopy(fresh);
    freshCopy.set_sequence_number(3);
    EXPECT_EQ(3, freshCopy.get_sequence_number());
}

TEST(RtpPacketTest, ValidateChecksVersionTypeAndPadding)
{
    struct Case {
        const char* name;
        unsigned char first;
        unsigned char second;
        unsigned char last;
        bool valid;
    };
    // The type is judged without the marker bit: 72 and 76 are the RTCP types 200 and 204 less
    // 128. 0xA0 sets the padding bit, and the last byte then gives the padding length, which must
    // be at least 1 and fit the 24-byte packet; 0x20 is 32.
    const Case cases[] = {
        {"plain", 0x80, 0x60, 0x00, true},
        {"version 3", 0xC0, 0x60, 0x00, false},
        {"rtcp sender report", 0x80, 72, 0x00, false},
        {"rtcp app", 0x80, 76 | 0x80, 0x00, false},
        {"payload type 77", 0x80, 77, 0x00, true},
        {"padding of 0", 0xA0, 0x60, 0x00, false},
        {"padding of 4", 0xA0, 0x60, 0x04, true},
        {"padding beyond the packet", 0xA0, 0x60, 0x20, false},
    };
    for (const Case& c : cases) {
        unsigned char wire[24] = {c.first, c.second};
        wire[23] = c.last;
        CRTPPacket packet(wire, sizeof(wire), 1);
        EXPECT_EQ(c.valid, packet.validate()) << c.name;
    }
}

TEST(RtpPacketTest, ValidateRefusesDatagramsShorterThanTheirHeader)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> wire;
        bool valid;
    };
    // The first byte already promises an extension, so these 12 bytes are incomplete on their own.
    const std::vector<unsigned char> fixed = {0x90, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    auto with = [&](std::vector<unsigned char> tail) {
        std::vector<unsigned char> wire = fixed;
        wire.insert(wire.end(), tail.begin(), tail.end());
        return wire;
    };
    // A standard extension of two data words needs 12 + 4 + 8 = 24 bytes; the short row stops at
    // 20.
    const Case cases[] = {
        {"one byte", {0xA0}, false},
        {"eleven bytes", {0x80, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"extension flag without the extension", fixed, false},
        {"extension word", with({0x10, 0, 0, 1}), true},
        {"standard extension cut short", with({0, 0, 0, 2, 1, 2, 3, 4}), false},
        {"standard extension whole", with({0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8}), true},
    };
    for (const Case& c : cases) {
        // A buffer of exactly the datagram's size, so that a read past it shows.
        CRTPPacket packet(const_cast<unsigned char*>(c.wire.data()), static_cast<int>(c.wire.size()),
                          RTP_PACKET_COPY);
        EXPECT_EQ(c.valid, packet.validate()) << c.name;
        if (c.valid) {
            // Once validate() accepts a datagram, its header must lie within it, so the payload
            // cannot start past the end.
            EXPECT_LE(packet.get_header_size(), packet.get_packet_size()) << c.name;
        }
    }
}

TEST(RtpPacketTest, ByteOrderFunctionsReverseBytes)
{
    // Both directions are the same reversal, so converting twice restores the value. The expected
    // numbers are those of a little-endian host.
    EXPECT_EQ(0x0201, net_to_host_short(0x0102));
    EXPECT_EQ(0x0201, host_to_net_short(0x0102));
    EXPECT_EQ(0x04030201u, host_to_net_long(0x01020304));
    EXPECT_EQ(0x04030201u, net_to_host_long(0x01020304));
    unsigned char bytes[3] = {1, 2, 3};
    // An odd length, where the middle byte is its own mirror image.
    swap(bytes, 3);
    EXPECT_EQ(3, bytes[0]);
    EXPECT_EQ(1, bytes[2]);
}
