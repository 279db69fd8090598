// Steps of building an audio stream: each is true on success, otherwise
// the failing call's name is logged.
#pragma once

#include <cstdint>

#include "ohaudio/native_audiostreambuilder.h"
#include "platform/object_holder.h"

bool AudioStreamStep(OH_AudioStream_Result result, const char* name);

// A builder of `type` for raw 16-bit PCM of this rate and channel count.
bool CreatePcmStreamBuilder(ObjectHolder<OH_AudioStreamBuilder>& builder, OH_AudioStream_Type type, int32_t rate,
                            int32_t channels);
