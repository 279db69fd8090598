/*
 * Reads the header length and the whole frame length at the start of an ADTS frame, giving 0 for
 * bytes it cannot use.
 */
#include "publish/adts_frame.h"

namespace {

constexpr DWORD kAdtsHeaderLen = 7;
constexpr DWORD kAdtsCrcLen = 2;

} // namespace

DWORD AdtsHeaderLength(const BYTE* data, DWORD len)
{
    if (!data || len < kAdtsHeaderLen || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) {
        return 0;
    }
    const bool protectionAbsent = (data[1] & 0x01) != 0;
    return protectionAbsent ? kAdtsHeaderLen : kAdtsHeaderLen + kAdtsCrcLen;
}

DWORD AdtsFrameLength(const BYTE* data, DWORD len)
{
    const DWORD header = AdtsHeaderLength(data, len);
    if (header == 0) {
        return 0;
    }
    // Bytes 3 to 5 as 80 20 60 give 0 + 256 + 3 = 259.
    const DWORD frame = (DWORD(data[3] & 0x03) << 11) | (DWORD(data[4]) << 3) | (data[5] >> 5);
    return frame >= header && frame <= len ? frame : 0;
}
