/*
 * Wraps one OHAudio capturer made by a stream builder. Init builds both, StartRecording and
 * StopRecording switch the capturer, and each block then travels from OnPCMRead through
 * DataIsRecorded to the listener. The callbacks are static and get the object back through the
 * user pointer given at registration. StartRecording needs an Init that has built the capturer;
 * before that it has nothing to start.
 */
#include "platform/audio/audio_input.h"

#include "platform/audio/audio_stream_step.h"
#include "platform/platform_log.h"

namespace {

constexpr int32_t kCaptureRate = 16000;
constexpr int32_t kCaptureChannels = 1;

}  // namespace

CxAudioInput::CxAudioInput()
    : m_builder(OH_AudioStreamBuilder_Destroy),
      // Releasing the capturer we forget, or each microphone switch would
      // leave one running behind.
      m_capturer(OH_AudioCapturer_Release)
{
    SDK_LOG_INFO("TarnSDK Pelmo-Webrtc CxAudioInput::CxAudioInput!");
}

CxAudioInput::~CxAudioInput()
{
    SDK_LOG_INFO("TarnSDK Pelmo-Webrtc CxAudioInput::~CxAudioInput!");
    // Done here and not left to the members: they are destroyed in reverse order of declaration,
    // so m_mutex would be gone before the capturer, and a late delivery still locks it.
    m_capturer.Release();
    m_builder.Release();
}

int CxAudioInput::Init(IAudioInputListener* listener)
{
    CLockObjT<CRecursiveMutexWrapper> setup(m_setupMutex);
    if (m_initialised) {
        SetListener(listener);
        return 0;
    }
    // A build that failed part-way leaves its builder in the holder. Both holders are emptied
    // before BuildCapturer writes new pointers through Get().
    m_capturer.Release();
    m_builder.Release();
    SDK_LOG_INFO("TarnSDK Pelmo-Webrtc CxAudioInput::Init!");
    // m_initialised stays false after a failed build, so the next Init tries again; the listener
    // is not taken either.
    if (!BuildCapturer()) {
        return 0;
    }
    m_initialised = true;
    SetListener(listener);
    return 0;
}

bool CxAudioInput::BuildCapturer()
{
    OH_AudioCapturer_Callbacks callbacks = {};
    callbacks.OH_AudioCapturer_OnReadData = OnPCMRead;
    callbacks.OH_AudioCapturer_OnStreamEvent = OnAudioStreamEvent;
    callbacks.OH_AudioCapturer_OnInterruptEvent = OnAudioInterruptEvent;
    callbacks.OH_AudioCapturer_OnError = OnAudioError;
    // The steps run in order and the first failure skips the rest. `this` comes back as `input` in
    // the callbacks, so the object has to outlive the capturer.
    return CreatePcmStreamBuilder(m_builder, AUDIOSTREAM_TYPE_CAPTURER, kCaptureRate, kCaptureChannels) &&
           AudioStreamStep(
               OH_AudioStreamBuilder_SetCapturerInfo(*m_builder, AUDIOSTREAM_SOURCE_TYPE_VOICE_COMMUNICATION),
               "OH_AudioStreamBuilder_SetCapturerInfo") &&
           AudioStreamStep(OH_AudioStreamBuilder_SetCapturerCallback(*m_builder, callbacks, this),
                           "OH_AudioStreamBuilder_SetCapturerCallback") &&
           AudioStreamStep(OH_AudioStreamBuilder_GenerateCapturer(*m_builder, &m_capturer.Get()),
                           "OH_AudioStreamBuilder_GenerateCapturer");
}

int CxAudioInput::UnInit()
{
    SDK_LOG_INFO("MyTEST CxAudioInput Name=%{public}s!", "UnInit");
    StopRecording();
    CLockObjT<CRecursiveMutexWrapper> setup(m_setupMutex);
    m_capturer.Release();
    m_builder.Release();
    m_initialised = false;
    return 0;
}

bool CxAudioInput::StartRecording()
{
    SDK_LOG_INFO("TarnSDK CxAudioInput Name=%{public}s!", "StartRecording");
    CLockObjT<CRecursiveMutexWrapper> setup(m_setupMutex);
    if (*m_capturer != nullptr) {
        OH_AudioCapturer_Start(*m_capturer);
    }
    return true;
}

bool CxAudioInput::StopRecording()
{
    SDK_LOG_INFO("MyTEST CxAudioInput Name=%{public}s!", "StopRecording");
    CLockObjT<CRecursiveMutexWrapper> setup(m_setupMutex);
    if (*m_capturer != nullptr) {
        OH_AudioCapturer_Stop(*m_capturer);
    }
    return true;
}

void CxAudioInput::SetListener(IAudioInputListener* listener)
{
    // The lock is the one a delivery holds while it calls the listener, so this waits until a
    // block in progress has been handed over.
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_listener = listener;
}

void CxAudioInput::DataIsRecorded(void* data, int length)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    if (m_listener != nullptr) {
        m_listener->AudioDataUpdated(data, length);
    }
}

int32_t CxAudioInput::OnPCMRead(OH_AudioCapturer*, void* input, void* buffer, int32_t length)
{
    if (input != nullptr) {
        static_cast<CxAudioInput*>(input)->DataIsRecorded(buffer, length);
    }
    return 0;
}

int32_t CxAudioInput::OnAudioStreamEvent(OH_AudioCapturer*, void*, OH_AudioStream_Event)
{
    return 0;
}

int32_t CxAudioInput::OnAudioInterruptEvent(OH_AudioCapturer*, void*, OH_AudioInterrupt_ForceType,
                                            OH_AudioInterrupt_Hint)
{
    return 0;
}

int32_t CxAudioInput::OnAudioError(OH_AudioCapturer*, void*, OH_AudioStream_Result)
{
    return 0;
}
