// The first NAL unit of H.264 in start-code form:
//   stream = 1*(start-code nal-unit) ; start-code = 00 00 00 01 / 00 00 01
#pragma once

#include "base/types.h"

// The buffer must begin with a start code: 0 with the offset just after it
// and the unit's size up to the next start code or the end; 10001 otherwise.
int FindFirstNalu(const BYTE* data, DWORD len, DWORD& dwBegin, DWORD& dwSize);
