// The bridge between the local user's devices and the speaker publisher:
// owns the camera and the microphone, hands the publisher microphone PCM
// as it comes and camera pictures upright, cut to 16:9, as YV12, and shows
// each picture on the "VideoSpeaker" surface through the JS thread. Made
// and switched on the JS thread, deleted by DestroyLiveSpeaker on the
// thread that reports the publisher's leave.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/mutex_wrapper.h"
#include "platform/audio/audio_input.h"
#include "platform/camera/camera.h"
#include "platform/frame.h"
#include "platform/speaker/frame_cache.h"
#include "live/qz_rtmp_publish.h"

// Queues a call on the JS thread that draws the cache (the JS binding's
// thread-safe function); false when the call could not be queued.
using PreviewChannel = std::function<bool(StFrameCache* cache)>;

class StLiveSpeaker : public IVideoInputStatus, public IAudioInputListener
{
public:
    // Neither the publisher nor the sink is owned.
    StLiveSpeaker(IQzRtmpPublish* publisher, IQzRtmpPublishSink* sink, PreviewChannel preview);
    ~StLiveSpeaker() override;
    StLiveSpeaker(const StLiveSpeaker&) = delete;
    StLiveSpeaker& operator=(const StLiveSpeaker&) = delete;

    // The surface of the preview; the camera thread reads it for every picture.
    void SetCanvasid(const std::string& canvasId);
    void SetSpeakerCamera(bool on);
    void SetSpeakerMicphone(bool on);
    // The publisher calls this with null before it stops: returns once no
    // picture or block is being handed to it, and none is afterwards.
    void SetPublisher(IQzRtmpPublish* publisher);
    CxCamera& GetCamera() { return m_camera; }
    IQzRtmpPublishSink* GetSink() const { return m_sink; }

    void OnVideoInputStart() override {}
    void OnVideoInputStop() override {}
    void OnVideoInputError(int) override {}
    void VideoDataUpdated(CxFrameInfo& frame) override;
    void OnAudioInputStop() override {}
    void OnAudioInputError(int) override {}
    void AudioDataUpdated(void* data, int length) override;

    // The preview's JS-thread step: draws the cached picture on its surface.
    static void SafeDrawYuvI420(StFrameCache* cache);

private:
    void Preview(int width, int height, const uint8_t* picture);
    void Publish(int width, int height, const uint8_t* i420);
    void SendToPublisher(const uint8_t* yv12, size_t size, int width, int height);

    CxCamera m_camera;
    CxAudioInput m_microphone;
    IQzRtmpPublishSink* const m_sink;
    std::mutex m_publisherMutex;
    IQzRtmpPublish* m_publisher;
    std::string m_name = "VideoSpeaker";  // under m_mutex
    const PreviewChannel m_preview;
    CRecursiveMutexWrapper m_mutex;
    // Our own buffers: the camera's mapping may be read-only.
    StYuvI420 m_upright;
    std::vector<uint8_t> m_mirrored;
    std::vector<uint8_t> m_yv12;
};

// The binding records each speaker under its publisher and its sink.
void RegisterLiveSpeaker(IQzRtmpPublishSink* sink, IQzRtmpPublish* publisher, StLiveSpeaker* speaker);
// Runs `action` on the publisher's speaker, under the registry's lock so
// that the speaker cannot be destroyed meanwhile; false when there is none.
bool RunOnLiveSpeaker(IQzRtmpPublish* publisher, const std::function<void(StLiveSpeaker&)>& action);
// Deletes the speaker registered for the sink; an unknown sink changes nothing.
void DestroyLiveSpeaker(IQzRtmpPublishSink* sink);
