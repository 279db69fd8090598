/*
 * Turns OHAudio result codes into booleans, so that callers can chain the calls with && and stop
 * at the first failure. CreatePcmStreamBuilder is such a chain for the settings that playback and
 * capture share.
 */
#include "platform/audio/audio_stream_step.h"

#include "platform/platform_log.h"

bool AudioStreamStep(OH_AudioStream_Result result, const char* name)
{
    if (result == AUDIOSTREAM_SUCCESS) {
        return true;
    }
    SDK_LOG_ERROR("%{public}s error happened", name);
    return false;
}

bool CreatePcmStreamBuilder(ObjectHolder<OH_AudioStreamBuilder>& builder, OH_AudioStream_Type type, int32_t rate,
                            int32_t channels)
{
    // Create writes the new builder into the caller's holder, and the later steps configure it
    // there. After a failure the builder stays in the holder, and the caller releases it.
    return AudioStreamStep(OH_AudioStreamBuilder_Create(&builder.Get(), type), "OH_AudioStreamBuilder_Create") &&
           AudioStreamStep(OH_AudioStreamBuilder_SetSamplingRate(*builder, rate),
                           "OH_AudioStreamBuilder_SetSamplingRate") &&
           AudioStreamStep(OH_AudioStreamBuilder_SetChannelCount(*builder, channels),
                           "OH_AudioStreamBuilder_SetChannelCount") &&
           AudioStreamStep(OH_AudioStreamBuilder_SetSampleFormat(*builder, AUDIOSTREAM_SAMPLE_S16LE),
                           "OH_AudioStreamBuilder_SetSampleFormat") &&
           AudioStreamStep(OH_AudioStreamBuilder_SetEncodingType(*builder, AUDIOSTREAM_ENCODING_TYPE_RAW),
                           "OH_AudioStreamBuilder_SetEncodingType");
}
