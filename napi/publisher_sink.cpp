/*
 * Reports a publisher's start and end to JS and plays the voices it receives through an audio
 * output it borrows and does not own. Once that output is detached, voices are dropped and the
 * queue length reads 0.
 */
#include "napi/publisher_sink.h"

#include "napi/js_call_args.h"
#include "napi/js_trace.h"
#include "platform/speaker/live_speaker.h"

PublisherSink::PublisherSink(napi_env env, napi_value jsSink, CxAudioOutput* audioOutput)
    : m_audioOutput(audioOutput)
{
    m_safeThread.InitNativeFunction(env, jsSink, &CallJsSinkMethod);
}

void PublisherSink::OnPublishInit(int nResult, BOOL bIsAac)
{
    TraceJsCall("OnPublishInit");
    m_safeThread.QueueCall("OnPublishInit", JsArgs(nResult, bIsAac != 0));
}

// The stream ended: the capture feeding it stops with it.
void PublisherSink::OnPublishLeave(int nReason)
{
    TraceJsCall("OnPublishLeave");
    m_safeThread.QueueCall("OnPublishLeave", JsArgs(nReason));
    // The report is queued first, so the teardown that follows cannot keep it from being queued.
    DestroyLiveSpeaker(this);
}

void PublisherSink::OnPublishAudio(const unsigned char* pcm, unsigned int len, unsigned short)
{
    TraceJsCall("OnPublishAudio");
    if (m_audioOutput != nullptr) {
        m_audioOutput->AddPcmData(pcm, static_cast<int>(len));
    }
}

int PublisherSink::OnGetAudioQueueLen()
{
    return m_audioOutput != nullptr ? m_audioOutput->GetAudioPacketCounts() : 0;
}
