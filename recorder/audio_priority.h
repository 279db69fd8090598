// The audio description a recorder is given: what the first byte of its
// FLV audio tags says about the frames it is handed.
#pragma once

#include "base/types.h"
#include "media/flv_tag.h"

struct AudioPriority
{
    FlvSoundType soundFormat = FLV_SOUND_AAC;
    FlvSoundRate soundRate = FLV_SOUND_RATE_44K;
    BYTE b8Bit = 0;  // non-zero: 8-bit samples
    BYTE bMono = 0;  // non-zero: mono
};
