// Host stand-in for the OHAudio stream types: the values our audio classes
// set and the callbacks they register.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Success is zero and the failures are positive, so compare with AUDIOSTREAM_SUCCESS; a test for
// negative values would miss them.
typedef enum {
    AUDIOSTREAM_SUCCESS = 0,
    AUDIOSTREAM_ERROR_INVALID_PARAM = 1,
    AUDIOSTREAM_ERROR_ILLEGAL_STATE = 2,
    AUDIOSTREAM_ERROR_SYSTEM = 3,
} OH_AudioStream_Result;

typedef enum {
    AUDIOSTREAM_TYPE_RENDERER = 1,
    AUDIOSTREAM_TYPE_CAPTURER = 2,
} OH_AudioStream_Type;

// U8 takes one byte a sample and S16LE two, so the `length` of a data callback means different
// amounts of sound: 960 bytes of S16LE are 480 samples, or 240 stereo frames.
typedef enum {
    AUDIOSTREAM_SAMPLE_U8 = 0,
    AUDIOSTREAM_SAMPLE_S16LE = 1,
} OH_AudioStream_SampleFormat;

typedef enum {
    AUDIOSTREAM_ENCODING_TYPE_RAW = 0,
} OH_AudioStream_EncodingType;

typedef enum {
    AUDIOSTREAM_USAGE_UNKNOWN = 0,
    AUDIOSTREAM_USAGE_MUSIC = 1,
} OH_AudioStream_Usage;

typedef enum {
    AUDIOSTREAM_SOURCE_TYPE_MIC = 0,
    AUDIOSTREAM_SOURCE_TYPE_VOICE_COMMUNICATION = 7,
} OH_AudioStream_SourceType;

typedef enum {
    AUDIOSTREAM_EVENT_ROUTING_CHANGED = 0,
} OH_AudioStream_Event;

// With FORCE the system has already acted on the stream and the application follows; with SHARE
// the application decides how to act on the hint.
typedef enum {
    AUDIOSTREAM_INTERRUPT_FORCE = 0,
    AUDIOSTREAM_INTERRUPT_SHARE = 1,
} OH_AudioInterrupt_ForceType;

// RESUME answers an earlier PAUSE and UNDUCK an earlier DUCK, which lowers the volume while the
// stream keeps running.
typedef enum {
    AUDIOSTREAM_INTERRUPT_HINT_NONE = 0,
    AUDIOSTREAM_INTERRUPT_HINT_RESUME = 1,
    AUDIOSTREAM_INTERRUPT_HINT_PAUSE = 2,
    AUDIOSTREAM_INTERRUPT_HINT_STOP = 3,
    AUDIOSTREAM_INTERRUPT_HINT_DUCK = 4,
    AUDIOSTREAM_INTERRUPT_HINT_UNDUCK = 5,
} OH_AudioInterrupt_Hint;

// The structs are only declared here, so callers hold pointers to them and get these from the
// builder functions.
typedef struct OH_AudioStreamBuilderStruct OH_AudioStreamBuilder;
typedef struct OH_AudioRendererStruct OH_AudioRenderer;
typedef struct OH_AudioCapturerStruct OH_AudioCapturer;

// `OnWriteData` fills `buffer` with `length` bytes to play.
typedef struct OH_AudioRenderer_Callbacks_Struct {
    // `userData` is the pointer given to OH_AudioStreamBuilder_SetRendererCallback; through it a
    // plain function finds the object it works for.
    int32_t (*OH_AudioRenderer_OnWriteData)(OH_AudioRenderer* renderer, void* userData, void* buffer,
                                            int32_t length);
    int32_t (*OH_AudioRenderer_OnStreamEvent)(OH_AudioRenderer* renderer, void* userData, OH_AudioStream_Event event);
    int32_t (*OH_AudioRenderer_OnInterruptEvent)(OH_AudioRenderer* renderer, void* userData,
                                                 OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint);
    int32_t (*OH_AudioRenderer_OnError)(OH_AudioRenderer* renderer, void* userData, OH_AudioStream_Result error);
} OH_AudioRenderer_Callbacks;

// `OnReadData` hands over `length` captured bytes, valid during the call.
typedef struct OH_AudioCapturer_Callbacks_Struct {
    // `length` counts bytes, not samples or frames; the sample format and channel count set on the
    // builder tell how to divide it.
    int32_t (*OH_AudioCapturer_OnReadData)(OH_AudioCapturer* capturer, void* userData, void* buffer, int32_t length);
    int32_t (*OH_AudioCapturer_OnStreamEvent)(OH_AudioCapturer* capturer, void* userData, OH_AudioStream_Event event);
    int32_t (*OH_AudioCapturer_OnInterruptEvent)(OH_AudioCapturer* capturer, void* userData,
                                                 OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint);
    int32_t (*OH_AudioCapturer_OnError)(OH_AudioCapturer* capturer, void* userData, OH_AudioStream_Result error);
} OH_AudioCapturer_Callbacks;

#ifdef __cplusplus
}
#endif
