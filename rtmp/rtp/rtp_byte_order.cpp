/*
 * Converts 16-bit and 32-bit values between host and network order by reversing their bytes;
 * reversal undoes itself, so both directions share one implementation.
 */
#include "rtmp/rtp/rtp_byte_order.h"

#include <algorithm>

void swap(void* p, int n)
{
    unsigned char* bytes = static_cast<unsigned char*>(p);
    std::reverse(bytes, bytes + n);
}

unsigned int net_to_host_long(unsigned int value)
{
    swap(&value, sizeof(value));
    return value;
}

unsigned short net_to_host_short(unsigned short value)
{
    swap(&value, sizeof(value));
    return value;
}

unsigned int host_to_net_long(unsigned int value)
{
    return net_to_host_long(value);
}

unsigned short host_to_net_short(unsigned short value)
{
    return net_to_host_short(value);
}
