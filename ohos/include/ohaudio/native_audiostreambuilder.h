// Host stand-in for the OHAudio stream builder.
#pragma once

#include "ohaudio/native_audiostream_base.h"

#ifdef __cplusplus
extern "C" {
#endif

// The type must match the later calls: RENDERER goes with SetRendererInfo, SetRendererCallback and
// GenerateRenderer, CAPTURER with their capturer counterparts.
OH_AudioStream_Result OH_AudioStreamBuilder_Create(OH_AudioStreamBuilder** builder, OH_AudioStream_Type type);
// Frees the builder only: a stream generated from it lives on and needs its own Release.
OH_AudioStream_Result OH_AudioStreamBuilder_Destroy(OH_AudioStreamBuilder* builder);
// The setters gather values in the builder and the Generate call makes the stream from them, so
// they must come before it.
OH_AudioStream_Result OH_AudioStreamBuilder_SetSamplingRate(OH_AudioStreamBuilder* builder, int32_t rate);
OH_AudioStream_Result OH_AudioStreamBuilder_SetChannelCount(OH_AudioStreamBuilder* builder, int32_t channelCount);
OH_AudioStream_Result OH_AudioStreamBuilder_SetSampleFormat(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_SampleFormat format);
OH_AudioStream_Result OH_AudioStreamBuilder_SetEncodingType(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_EncodingType encodingType);
OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererInfo(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_Usage usage);
OH_AudioStream_Result OH_AudioStreamBuilder_SetCapturerInfo(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_SourceType sourceType);
// The callbacks are passed by value, so the caller's record may be a local variable; `userData` is
// a bare pointer, and its object must outlive the callbacks of the stream.
OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererCallback(OH_AudioStreamBuilder* builder,
                                                                OH_AudioRenderer_Callbacks callbacks,
                                                                void* userData);
OH_AudioStream_Result OH_AudioStreamBuilder_SetCapturerCallback(OH_AudioStreamBuilder* builder,
                                                                OH_AudioCapturer_Callbacks callbacks,
                                                                void* userData);
// The new stream comes back through `renderer`, and the return value tells only whether that
// worked: check it before using the handle.
OH_AudioStream_Result OH_AudioStreamBuilder_GenerateRenderer(OH_AudioStreamBuilder* builder,
                                                             OH_AudioRenderer** renderer);
OH_AudioStream_Result OH_AudioStreamBuilder_GenerateCapturer(OH_AudioStreamBuilder* builder,
                                                             OH_AudioCapturer** capturer);

#ifdef __cplusplus
}
#endif
