// Receives captured microphone blocks, on the capture thread; a block is
// the platform's buffer and valid only during the call.
#pragma once

class IAudioInputListener
{
public:
    virtual ~IAudioInputListener() = default;
    virtual void OnAudioInputStart() {}
    virtual void OnAudioInputStop() {}
    virtual void OnAudioInputError(int error) = 0;
    virtual void AudioDataUpdated(void* data, int length) { (void)data, (void)length; }
};
