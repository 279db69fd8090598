// Captures the microphone as 16000 Hz mono 16-bit PCM and hands every
// block the platform delivers, unchanged, to one listener. The platform's
// capture thread calls in; set-up and listener changes may come from any
// thread. After SetListener(nullptr) returns no block reaches the old
// listener. Deliveries run under the listener lock: a listener must not
// set the input up from inside one.
#pragma once

#include "base/mutex_wrapper.h"
#include "ohaudio/native_audiocapturer.h"
#include "ohaudio/native_audiostreambuilder.h"
#include "platform/audio/audio_input_listener.h"
#include "platform/object_holder.h"

class CxAudioInput
{
public:
    CxAudioInput();
    virtual ~CxAudioInput();
    CxAudioInput(const CxAudioInput&) = delete;
    CxAudioInput& operator=(const CxAudioInput&) = delete;

    // Builds the capturer unless there is one; sets the listener once the
    // capturer exists.
    virtual int Init(IAudioInputListener* listener);
    virtual int UnInit();
    bool StartRecording();
    bool StopRecording();
    void SetListener(IAudioInputListener* listener);
    void DataIsRecorded(void* data, int length);

private:
    static int32_t OnPCMRead(OH_AudioCapturer* capturer, void* input, void* buffer, int32_t length);
    static int32_t OnAudioStreamEvent(OH_AudioCapturer* capturer, void* input, OH_AudioStream_Event event);
    static int32_t OnAudioInterruptEvent(OH_AudioCapturer* capturer, void* input, OH_AudioInterrupt_ForceType type,
                                         OH_AudioInterrupt_Hint hint);
    static int32_t OnAudioError(OH_AudioCapturer* capturer, void* input, OH_AudioStream_Result error);

    bool BuildCapturer();

    bool m_initialised = false;
    ObjectHolder<OH_AudioStreamBuilder> m_builder;
    ObjectHolder<OH_AudioCapturer> m_capturer;
    // Set-up and delivery take different locks: stopping the capturer
    // waits for a delivery in progress.
    CRecursiveMutexWrapper m_setupMutex;
    CRecursiveMutexWrapper m_mutex;
    IAudioInputListener* m_listener = nullptr;
};
