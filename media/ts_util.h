// Byte helpers of the MPEG-TS reader.
#pragma once

#include <cstddef>

#include "base/types.h"

class CTSUtil
{
public:
    // The MPEG-2 CRC-32 (polynomial 0x04C11DB7, most significant bit first)
    // of len bytes, starting from crc. A section checked over its own CRC
    // field gives 0.
    static UI32 CRC(UI32 crc, const BYTE* data, size_t len);
    // A little-endian 32-bit value; advances p.
    static UI32 bytestream_get_le32(const BYTE*& p);
};
