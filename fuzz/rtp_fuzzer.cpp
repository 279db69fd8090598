// A received datagram as an RTP packet (checked, then its fields, extension
// and payload read) and as a compound RTCP packet. Both checks give nothing
// but their verdict, so it marks them.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_reached.h"
#include "rtmp/rtp/rtcp_packet.h"
#include "rtmp/rtp/rtp_packet.h"

namespace {

CFuzzReader g_rtp("RTP packet reader");
CFuzzReader g_rtcp("RTCP packet reader");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    // Exactly the datagram's bytes, so that a read past them is caught.
    std::vector<unsigned char> datagram(data, data + size);
    if (CRTCPPacket::validate(datagram.data(), static_cast<unsigned int>(size))) {
        g_rtcp.Reached();
    }

    CRTPPacket packet(datagram.data(), static_cast<int>(size), RTP_PACKET_COPY);
    if (!packet.validate()) {
        return 0;
    }
    g_rtp.Reached();
    const int header = packet.get_header_size();
    if (header > packet.get_packet_size()) {
        __builtin_trap();  // a packet that validates holds its whole header
    }
    for (int i = 0; i < packet.get_contrib_src_count(); ++i) {
        packet.get_contrib_source(i);
    }
    packet.get_first_audio_packet_len();
    if (packet.get_extension_flag()) {
        char extension[256];
        int len = sizeof(extension);
        const size_t at = CRTPPacket::RTP_FIXED_HEADER_SIZE + 4 * packet.get_contrib_src_count();
        const unsigned short profile = static_cast<unsigned short>(datagram[at] << 8 | datagram[at + 1]);
        packet.get_extension(profile, extension, &len);
    }
    std::vector<unsigned char> payload(packet.get_payload_ptr(), packet.get_payload_ptr() + (size - header));
    return 0;
}
