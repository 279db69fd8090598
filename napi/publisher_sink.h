// A speaker's JS sink: the publisher's start and end reach the JS object,
// the other speakers' voices play through the audio output of the live
// player the speaker was made for. Made by "CreateSpeaker"/"CreateSpeakerQuick";
// called and deleted on the JS thread, after the facade that may hold it.
#pragma once

#include <napi/native_api.h>

#include "napi/safe_thread.h"
#include "platform/audio/audio_output.h"
#include "live/qz_rtmp_publish.h"

class PublisherSink : public IQzRtmpPublishSink
{
public:
    // `jsSink` may be null: the reports then reach no JS object.
    PublisherSink(napi_env env, napi_value jsSink, CxAudioOutput* audioOutput);
    PublisherSink(const PublisherSink&) = delete;
    PublisherSink& operator=(const PublisherSink&) = delete;

    bool PlaysInto(const CxAudioOutput& output) const { return m_audioOutput == &output; }
    // The output's live player goes: voices are dropped from now on.
    void DetachAudioOutput(const CxAudioOutput& output)
    {
        if (m_audioOutput == &output) {
            m_audioOutput = nullptr;
        }
    }

    void OnPublishInit(int nResult, BOOL bIsAac) override;
    void OnPublishLeave(int nReason) override;
    void OnPublishAudio(const unsigned char* pcm, unsigned int len, unsigned short level) override;
    int OnGetAudioQueueLen() override;

private:
    CxSafeThread m_safeThread;
    CxAudioOutput* m_audioOutput;
};
