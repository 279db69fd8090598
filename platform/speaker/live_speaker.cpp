/*
 * Carries device data to a publisher. A camera picture is turned upright, mirrored if asked,
 * copied into the shared preview cache and then sent as YV12, all within one VideoDataUpdated
 * call; a microphone block goes straight out. m_mutex guards the buffers and the surface name, and
 * m_publisherMutex guards the publisher pointer and each send; the video path takes them in that
 * order. The registry at the end finds speakers by publisher or sink and keeps its lock while one
 * is used or deleted.
 */
#include "platform/speaker/live_speaker.h"

#include <map>

#include "platform/camera/camera_picture_convert.h"
#include "platform/frame.h"
#include "platform/plugin_manager.h"

namespace {

// Filled by the binding on the JS thread and emptied on the thread that
// reports a publisher's leave: one lock keeps the two maps in step.
std::mutex g_speakersMutex;
// Publisher to speaker; the second map leads from a sink to its publisher, so a lookup by sink
// takes two steps.
std::map<IQzRtmpPublish*, StLiveSpeaker*> mGlPublishSinks;
std::map<IQzRtmpPublishSink*, IQzRtmpPublish*> mGlSinkToPublishes;

}  // namespace

StLiveSpeaker::StLiveSpeaker(IQzRtmpPublish* publisher, IQzRtmpPublishSink* sink, PreviewChannel preview)
    : m_sink(sink), m_publisher(publisher), m_preview(std::move(preview))
{
}

// The camera's receiver is swapped without the speaker's lock: a delivery
// holds the camera's listener lock and then takes ours.
StLiveSpeaker::~StLiveSpeaker()
{
    // The devices are declared first and so destroyed last, after the mutexes and buffers their
    // callbacks use. They have to be stopped here, while those members still exist.
    m_microphone.SetListener(nullptr);
    m_microphone.StopRecording();
    m_microphone.UnInit();
    CxCamera::SetListener(nullptr);
    m_camera.Stop();
}

void StLiveSpeaker::SetSpeakerCamera(bool on)
{
    if (on) {
        m_camera.Start(this);
    } else {
        m_camera.Stop();
    }
}

void StLiveSpeaker::SetSpeakerMicphone(bool on)
{
    if (on) {
        m_microphone.Init(this);
        m_microphone.StartRecording();
    } else {
        m_microphone.UnInit();
    }
}

void StLiveSpeaker::SetPublisher(IQzRtmpPublish* publisher)
{
    // The senders hold this mutex for the whole send, so taking it waits for a running send, and
    // the next one sees the new pointer.
    std::lock_guard<std::mutex> lock(m_publisherMutex);
    m_publisher = publisher;
}

void StLiveSpeaker::AudioDataUpdated(void* data, int length)
{
    std::lock_guard<std::mutex> lock(m_publisherMutex);
    // The length is tested before the cast, as a negative one would turn into a huge DWORD. Audio
    // never takes m_mutex, so it does not wait for picture conversion.
    if (m_publisher != nullptr && data != nullptr && length > 0) {
        m_publisher->SendAudio(static_cast<const BYTE*>(data), static_cast<DWORD>(length));
    }
}

void StLiveSpeaker::VideoDataUpdated(CxFrameInfo& frame)
{
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    int width = frame.Width();
    int height = frame.Height();
    // The buffer is sized from the frame's own dimensions before the conversion; the test for an
    // empty picture has to follow the conversion.
    m_upright.Init(width, height);
    CrCb420ToI420(frame.YuvFrame(), m_upright.frame.data, width, height,
                  static_cast<VideoRotation>(m_camera.GetRotation()));
    if (width <= 0 || height <= 0) {
        // A camera too small for a 16:9 picture leaves none to show; the
        // publisher refuses the size and says so.
        SendToPublisher(nullptr, 0, width, height);
        return;
    }
    const uint8_t* picture = m_upright.frame.data;
    if (m_camera.IsMirror()) {
        // Mirroring needs a second buffer of the same size. From here `picture` points to it, so
        // the preview and the publisher both get the mirrored picture.
        m_mirrored.resize(PackedI420Size(width, height));
        I420Mirror(picture, m_mirrored.data(), width, height);
        picture = m_mirrored.data();
    }
    Preview(width, height, picture);
    Publish(width, height, picture);
}

void StLiveSpeaker::SetCanvasid(const std::string& canvasId)
{
    // The lock is the one a picture is processed under, so a new name takes effect from the next
    // picture.
    CLockObjT<CRecursiveMutexWrapper> lock(m_mutex);
    m_name = canvasId;
}

void StLiveSpeaker::Preview(int width, int height, const uint8_t* picture)
{
    // Under m_mutex, held by VideoDataUpdated.
    xFrameCacheCamera.SetName(m_name);
    xFrameCacheCamera.SetFrame(width, height, picture);
    if (m_preview) {
        m_preview(&xFrameCacheCamera);
    }
}

void StLiveSpeaker::Publish(int width, int height, const uint8_t* i420)
{
    const size_t size = PackedI420Size(width, height);
    // YV12 holds the same planes as I420 with the two chroma planes swapped, so the size is equal:
    // 1280x720 takes 921600 + 2 * 230400 = 1382400 bytes.
    m_yv12.resize(size);
    I420ToYV12(i420, width, height, m_yv12.data());
    SendToPublisher(m_yv12.data(), size, width, height);
}

void StLiveSpeaker::SendToPublisher(const uint8_t* yv12, size_t size, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_publisherMutex);
    if (m_publisher != nullptr) {
        m_publisher->SendVideo(yv12, static_cast<DWORD>(size), static_cast<DWORD>(width), static_cast<DWORD>(height));
    }
}

void StLiveSpeaker::SafeDrawYuvI420(StFrameCache* cache)
{
    if (cache == nullptr) {
        return;
    }
    // The lambda runs under the cache's lock, which keeps the bytes in place until DrawI420
    // returns.
    cache->GetFrame([cache](int width, int height, const uint8_t* bytes) {
        StFrame frame;
        frame.width = width;
        frame.height = height;
        frame.size = static_cast<int>(PackedI420Size(width, height));
        frame.data = const_cast<unsigned char*>(bytes);  // the draw only reads it
        PluginManager::GetInstance()->DrawI420(cache->Name(), frame);
    });
}

void RegisterLiveSpeaker(IQzRtmpPublishSink* sink, IQzRtmpPublish* publisher, StLiveSpeaker* speaker)
{
    std::lock_guard<std::mutex> lock(g_speakersMutex);
    mGlPublishSinks[publisher] = speaker;
    mGlSinkToPublishes[sink] = publisher;
}

bool RunOnLiveSpeaker(IQzRtmpPublish* publisher, const std::function<void(StLiveSpeaker&)>& action)
{
    std::lock_guard<std::mutex> lock(g_speakersMutex);
    const auto it = mGlPublishSinks.find(publisher);
    if (it == mGlPublishSinks.end() || it->second == nullptr) {
        return false;
    }
    // The registry's mutex is not recursive: an action that registers, looks up or destroys a
    // speaker would deadlock.
    action(*it->second);
    return true;
}

void DestroyLiveSpeaker(IQzRtmpPublishSink* sink)
{
    std::lock_guard<std::mutex> lock(g_speakersMutex);
    const auto bySink = mGlSinkToPublishes.find(sink);
    if (bySink == mGlSinkToPublishes.end()) {
        return;
    }
    const auto byPublisher = mGlPublishSinks.find(bySink->second);
    if (byPublisher == mGlPublishSinks.end()) {
        return;
    }
    if (StLiveSpeaker* speaker = byPublisher->second) {
        // The sink is read from the speaker, so this entry has to go before the delete.
        mGlSinkToPublishes.erase(speaker->GetSink());
        delete speaker;
    }
    mGlPublishSinks.erase(byPublisher);
}
