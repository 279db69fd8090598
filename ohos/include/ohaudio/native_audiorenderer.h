// Host stand-in for the OHAudio renderer.
#pragma once

#include "ohaudio/native_audiostream_base.h"

#ifdef __cplusplus
extern "C" {
#endif

OH_AudioStream_Result OH_AudioRenderer_Start(OH_AudioRenderer* renderer);
OH_AudioStream_Result OH_AudioRenderer_Stop(OH_AudioRenderer* renderer);
// Discards data that was written but not yet played, so old sound is not heard when playback goes
// on.
OH_AudioStream_Result OH_AudioRenderer_Flush(OH_AudioRenderer* renderer);
OH_AudioStream_Result OH_AudioRenderer_Release(OH_AudioRenderer* renderer);

#ifdef __cplusplus
}
#endif
