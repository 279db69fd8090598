/*
 * Computes section checksums bytewise with a table built on first use, and reads little-endian
 * values.
 */
#include "media/ts_util.h"

#include <array>

namespace {

constexpr UI32 kPolynomial = 0x04C11DB7;

std::array<UI32, 256> MakeCrcTable()
{
    std::array<UI32, 256> table{};
    for (UI32 i = 0; i < 256; ++i) {
        UI32 crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            // Entry 1 starts as 0x01000000; its bit leaves the top at the eighth shift, giving
            // 0x04C11DB7.
            crc = (crc & 0x80000000) ? (crc << 1) ^ kPolynomial : crc << 1;
        }
        table[i] = crc;
    }
    return table;
}

}  // namespace

UI32 CTSUtil::CRC(UI32 crc, const BYTE* data, size_t len)
{
    static const std::array<UI32, 256> table = MakeCrcTable();
    for (size_t i = 0; i < len; ++i) {
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}

UI32 CTSUtil::bytestream_get_le32(const BYTE*& p)
{
    // Reads four bytes unconditionally, so the caller checks the length.
    const UI32 value = static_cast<UI32>(p[0]) | (static_cast<UI32>(p[1]) << 8) | (static_cast<UI32>(p[2]) << 16) |
                       (static_cast<UI32>(p[3]) << 24);
    p += 4;
    return value;
}
