// Validation of a received compound RTCP packet (RFC 3550 appendix A.2).
#pragma once

class CRTCPPacket
{
public:
    // True when the first packet is an SR or RR without padding, every packet
    // is version 2, only the last one is padded, and the packets' lengths add
    // up to len exactly.
    static bool validate(unsigned char* data, unsigned int len);
};
