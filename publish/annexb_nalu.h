// H.264 in start-code form, unit by unit:
//   stream = 1*(start-code nal-unit) ; start-code = 00 00 00 01 / 00 00 01
#pragma once

#include <functional>
#include <string>

#include "base/types.h"
#include "media/flv_tag.h"

class CTs2FlvH264;

// The buffer must begin with a start code: 0 with the offset just after it
// and the unit's size up to the next start code or the end; 10001 otherwise.
int FindFirstNalu(const BYTE* data, DWORD len, DWORD& dwBegin, DWORD& dwSize);

// Hands every NAL unit of the buffer to the converter and every unit that
// comes out (a frame, or a configuration record once both parameter sets
// are known) to `unit`, in order. 0, or 10001 (logged) at a place without a
// start code; the units before it were handed on.
int TransferAnnexB(CTs2FlvH264& converter, const BYTE* data, DWORD len,
                   const std::function<void(AVCPackageType type, std::string bytes)>& unit);
