/*
 * Finds the first NAL unit of a buffer that must begin with a start code.
 */
#include "publish/find_first_nalu.h"

namespace {

// The length of the start code at pos (the 4-byte form first), or 0.
DWORD StartCodeAt(const BYTE* data, DWORD len, DWORD pos)
{
    // Without the 4-byte form, the first zero of 00 00 00 01 would count as the last byte of the
    // unit before.
    if (pos + 4 <= len && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 0 && data[pos + 3] == 1) {
        return 4;
    }
    if (pos + 3 <= len && data[pos] == 0 && data[pos + 1] == 0 && data[pos + 2] == 1) {
        return 3;
    }
    return 0;
}

} // namespace

int FindFirstNalu(const BYTE* data, DWORD len, DWORD& dwBegin, DWORD& dwSize)
{
    if (!data) {
        return RV_ERROR_FAILURE;
    }
    const DWORD first = StartCodeAt(data, len, 0);
    if (first == 0) {
        return RV_ERROR_FAILURE;
    }
    DWORD end = first;
    while (end < len && StartCodeAt(data, len, end) == 0) {
        ++end;
    }
    // For 00 00 00 01 67 42 00 00 01 this gives 4 and 2.
    dwBegin = first;
    dwSize = end - first;
    return RV_OK;
}
