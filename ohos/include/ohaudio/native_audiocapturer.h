// Host stand-in for the OHAudio capturer.
#pragma once

#include "ohaudio/native_audiostream_base.h"

#ifdef __cplusplus
extern "C" {
#endif

OH_AudioStream_Result OH_AudioCapturer_Start(OH_AudioCapturer* capturer);
OH_AudioStream_Result OH_AudioCapturer_Stop(OH_AudioCapturer* capturer);
// Ends the life of the capturer that OH_AudioStreamBuilder_GenerateCapturer handed out; the handle
// must not be used afterwards.
OH_AudioStream_Result OH_AudioCapturer_Release(OH_AudioCapturer* capturer);

#ifdef __cplusplus
}
#endif
