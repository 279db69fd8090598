// Walking AAC in ADTS frames:
//   frame = header(7 bytes, 9 with CRC) raw-data ; the header's 13-bit
//   frame-length counts the whole frame, header included
#pragma once

#include "base/types.h"

// The header's length: 7, or 9 when a CRC follows it; 0 when the bytes do
// not start with an ADTS header.
DWORD AdtsHeaderLength(const BYTE* data, DWORD len);
// The whole frame's length from its header, or 0 without a usable header or
// when the frame runs past len.
DWORD AdtsFrameLength(const BYTE* data, DWORD len);
