/*
 * Builds compound RTCP packets in memory and checks which of them the validator accepts. A helper
 * appends one packet at a time to a byte vector, so a test can set the first byte, the type and
 * the size of each. The cases cover the order of packet types, the version and padding bits, and
 * lengths that do not end on a packet boundary.
 */
#include "rtmp/rtp/rtcp_packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One RTCP packet of the given type and total size (a multiple of 4).
void AddPacket(std::vector<unsigned char>& compound, unsigned char first, unsigned char type, size_t size)
{
    // The length field counts 32-bit words less one, high byte first: 32 bytes give 7 and 8 bytes
    // give 1. A size below 4 would wrap around.
    const size_t words = size / 4 - 1;
    compound.push_back(first);
    compound.push_back(type);
    compound.push_back(static_cast<unsigned char>(words >> 8));
    compound.push_back(static_cast<unsigned char>(words));
    // The four header bytes are already in, so this adds size - 4 zero bytes as the body.
    compound.resize(compound.size() + size - 4);
}

} // namespace

TEST(RtcpPacketTest, CompoundOfReceiverReportAndSdes)
{
    std::vector<unsigned char> compound;
    AddPacket(compound, 0x81, 201, 32);
    AddPacket(compound, 0x81, 202, 20);
    ASSERT_EQ(52u, compound.size());
    EXPECT_TRUE(CRTCPPacket::validate(compound.data(), 52));

    // The four added zeros would be a third packet, but their version bits are 0 instead of 2.
    compound.resize(56);
    EXPECT_FALSE(CRTCPPacket::validate(compound.data(), 56)) << "four zero bytes are no packet";
    // The second packet covers bytes 32 to 51, so a length of 40 cuts it.
    EXPECT_FALSE(CRTCPPacket::validate(compound.data(), 40)) << "length ends inside a packet";
}

TEST(RtcpPacketTest, RefusesBadFirstPacketsAndInnerPadding)
{
    struct Case {
        const char* name;
        unsigned char first;
        unsigned char type;
        unsigned char secondFirst;
        bool valid;
    };
    // In the first byte the top two bits are the version and 0x20 is the padding bit: 0x80 is
    // version 2 without padding, 0xA0 is version 2 with it, and 0x40 is version 1. Padding is
    // accepted on the last packet only.
    const Case cases[] = {
        {"sender report first", 0x80, 200, 0x81, true},
        {"sdes first", 0x81, 202, 0x81, false},
        {"first padded", 0xA0, 200, 0x81, false},
        {"first version 1", 0x40, 200, 0x81, false},
        {"second version 1", 0x80, 200, 0x41, false},
        {"last padded", 0x80, 200, 0xA1, true},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> compound;
        AddPacket(compound, c.first, c.type, 28);
        AddPacket(compound, c.secondFirst, 202, 12);
        EXPECT_EQ(c.valid, CRTCPPacket::validate(compound.data(), static_cast<unsigned int>(compound.size())))
            << c.name;
    }

    std::vector<unsigned char> paddedFirst;
    AddPacket(paddedFirst, 0x80, 201, 8);
    paddedFirst[0] = 0x80;
    AddPacket(paddedFirst, 0xA1, 202, 8);
    AddPacket(paddedFirst, 0x81, 203, 8);
    EXPECT_FALSE(CRTCPPacket::validate(paddedFirst.data(), 24)) << "padding before the last packet";
    EXPECT_FALSE(CRTCPPacket::validate(nullptr, 8));
    EXPECT_FALSE(CRTCPPacket::validate(paddedFirst.data(), 2));
}
