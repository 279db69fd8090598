/*
 * Walks a compound RTCP packet from header to header, each length field giving the start of the
 * next packet, and accepts it only when the walk ends exactly at len.
 */
#include "rtmp/rtp/rtcp_packet.h"

namespace {

constexpr unsigned int kCommonHeaderSize = 4;
constexpr unsigned char kPaddingBit = 0x20;
constexpr unsigned char kRtcpSenderReport = 200;
constexpr unsigned char kRtcpReceiverReport = 201;

unsigned int VersionOf(const unsigned char* packet)
{
    return packet[0] >> 6;
}

} // namespace

bool CRTCPPacket::validate(unsigned char* data, unsigned int len)
{
    if (!data || len < kCommonHeaderSize) {
        return false;
    }
    if (VersionOf(data) != 2 || (data[0] & kPaddingBit) != 0 ||
        (data[1] != kRtcpSenderReport && data[1] != kRtcpReceiverReport)) {
        return false;
    }
    unsigned int offset = 0;
    bool padded = false;
    do {
        if (len - offset < kCommonHeaderSize || padded) {
            return false;
        }
        const unsigned char* packet = data + offset;
        if (VersionOf(packet) != 2) {
            return false;
        }
        padded = (packet[0] & kPaddingBit) != 0;
        // The length field counts 32-bit words minus one.
        const unsigned int words = (static_cast<unsigned int>(packet[2]) << 8) | packet[3];
        // A length field of 6 moves on by (6 + 1) * 4 = 28 bytes. Even a field of 0 advances 4
        // bytes, so the loop cannot stall.
        offset += (words + 1) * 4;
    } while (offset < len);
    return offset == len;
}
