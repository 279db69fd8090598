/*
 * Runs an OHAudio renderer that is fed from a packet queue. Producers add PCM under the queue
 * lock, and the platform calls AxPCMRender, whose Pull copies the next bytes out under the same
 * lock. Starting, stopping, building and releasing the renderer take the state lock. Errors and
 * pause or stop interrupts wake a separate restart thread, which releases the renderer and retries
 * Init and StartPlayout. UnInit stops that thread and joins it before failures may start a new
 * one.
 */
#include "platform/audio/audio_output.h"

#include <chrono>
#include <cstring>

#include "platform/audio/audio_stream_step.h"
#include "platform/platform_log.h"

namespace {

constexpr auto kRestartInterval = std::chrono::milliseconds(1000);

void LogName(const char* name)
{
    SDK_LOG_INFO("MyTEST Pelmo-Webrtc Name=%{public}s!", name);
}

}  // namespace

CxAudioOutput::CxAudioOutput()
    : m_builder(OH_AudioStreamBuilder_Destroy),
      // Releasing the renderer we forget: a rebuilt one must not leave the
      // old one behind.
      m_renderer(OH_AudioRenderer_Release)
{
}

CxAudioOutput::~CxAudioOutput()
{
    UnInit();
}

int CxAudioOutput::Init(int sampleRate, int channels)
{
    CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
    // Pull waits for the start threshold again after each Init, even when the renderer is kept.
    m_started = false;
    m_sampleRate = sampleRate;
    m_channels = channels;
    LogName("Init");
    if (m_initialised) {
        return 0;
    }
    // A failed build leaves m_initialised false, so a later Init, such as the restart thread's
    // next attempt, builds again.
    if (BuildRenderer()) {
        m_initialised = true;
    }
    return 0;
}

bool CxAudioOutput::BuildRenderer()
{
    m_renderer.Release();
    m_builder.Release();
    OH_AudioRenderer_Callbacks callbacks = {};
    callbacks.OH_AudioRenderer_OnWriteData = AxPCMRender;
    callbacks.OH_AudioRenderer_OnStreamEvent = OnStreamEvent;
    callbacks.OH_AudioRenderer_OnInterruptEvent = OnOutputInterruptEvent;
    callbacks.OH_AudioRenderer_OnError = OnOutputError;
    return CreatePcmStreamBuilder(m_builder, AUDIOSTREAM_TYPE_RENDERER, static_cast<int32_t>(m_sampleRate),
                                  static_cast<int32_t>(m_channels)) &&
           AudioStreamStep(OH_AudioStreamBuilder_SetRendererInfo(*m_builder, AUDIOSTREAM_USAGE_MUSIC),
                           "OH_AudioStreamBuilder_SetRendererInfo") &&
           AudioStreamStep(OH_AudioStreamBuilder_SetRendererCallback(*m_builder, callbacks, this),
                           "OH_AudioStreamBuilder_SetRendererCallback") &&
           AudioStreamStep(OH_AudioStreamBuilder_GenerateRenderer(*m_builder, &m_renderer.Get()),
                           "OH_AudioStreamBuilder_GenerateRenderer");
}

int CxAudioOutput::StartPlayout()
{
    CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
    if (*m_renderer == nullptr || m_playing) {
        return 0;
    }
    LogName("StartPlayout");
    OH_AudioRenderer_Flush(*m_renderer);
    // The queue is empty, unless a pause kept it: then it plays on.
    m_playing = OH_AudioRenderer_Start(*m_renderer) == AUDIOSTREAM_SUCCESS;
    // Cleared only after m_playing is set: AddPcmData reads the flags without the state lock, and
    // on a successful start after a pause it finds one of them true throughout.
    m_paused = false;
    return 0;
}

int CxAudioOutput::StopPlayout()
{
    LogName("StopPlayout");
    CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
    // The order matters: with both flags false before the queue is emptied, a producer that gets
    // the queue lock afterwards drops its bytes, and one that came earlier has them removed by
    // EmptyQueue.
    PausePlayout();
    m_paused = false;
    EmptyQueue();
    return 0;
}

int CxAudioOutput::PausePlayout()
{
    CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
    if (*m_renderer != nullptr) {
        OH_AudioRenderer_Stop(*m_renderer);
    }
    // Pausing while playing gives true, pausing a second time keeps true, and pausing a stopped
    // output stays false, so AddPcmData does not begin to queue for it.
    m_paused = m_playing.exchange(false) || m_paused;
    return 0;
}

void CxAudioOutput::EmptyQueue()
{
    // One lock covers both changes, so Pull cannot see an emptied queue with m_started still set.
    CLockObjT<CRecursiveMutexWrapper> queue(m_queueLock);
    m_packets.Reset();
    m_started = false;
}

int CxAudioOutput::UnInit()
{
    // Refused first: a failure the renderer raises while it goes begins no
    // restart, and the one there is stops before it rebuilds (a rebuild that
    // already holds the state lock finishes and is undone here).
    const std::shared_ptr<Restart> restart = RefuseRestarts();
    ReleaseRenderer();
    if (restart) {
        // Joined with no lock held, because the restart thread may need the state lock to finish
        // its round. The restart thread itself calls ReleaseRenderer and not UnInit, as it cannot
        // join itself.
        restart->thread.join();
    }
    AllowRestarts();
    return 0;
}

std::shared_ptr<CxAudioOutput::Restart> CxAudioOutput::RefuseRestarts()
{
    std::shared_ptr<Restart> restart;
    {
        std::lock_guard<std::mutex> lock(m_restartMutex);
        m_restartsRefused = true;
        // Taking the pointer leaves m_restart empty, so a failure after AllowRestarts creates a
        // fresh thread. It is null when no failure has begun a restart.
        restart = std::move(m_restart);
    }
    if (restart) {
        {
            // Set under the mutex the thread waits with; otherwise the wake could fall between its
            // test of the flag and its sleep, and be lost.
            std::lock_guard<std::mutex> lock(restart->mutex);
            restart->stop = true;
        }
        restart->wake.notify_all();
    }
    return restart;
}

void CxAudioOutput::AllowRestarts()
{
    std::lock_guard<std::mutex> lock(m_restartMutex);
    m_restartsRefused = false;
}

void CxAudioOutput::ReleaseRenderer()
{
    CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
    if (m_playing) {
        StopPlayout();
    }
    // What a pause kept goes too: a renderer built anew starts from nothing.
    m_paused = false;
    EmptyQueue();
    m_initialised = false;
    // The callbacks take the queue lock or the restart locks, never the state lock held here, so
    // one that the release waits for can still finish.
    m_renderer.Release();
    m_builder.Release();
}

void CxAudioOutput::AddPcmData(const uint8_t* bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return;
    }
    CLockObjT<CRecursiveMutexWrapper> queue(m_queueLock);
    // Tested under the queue lock, so that a stop cannot empty the queue between this test and the
    // add.
    if (m_playing || m_paused) {
        m_packets.AddPcmData(bytes, length);
    }
}

void CxAudioOutput::ResetPcmData()
{
    EmptyQueue();
}

void CxAudioOutput::ReplacePcmData(const uint8_t* bytes, int length)
{
    CLockObjT<CRecursiveMutexWrapper> queue(m_queueLock);
    // m_started is left alone, so replaced sound goes on without waiting for the threshold. The
    // old packets go even when AddPcmData then drops the new bytes.
    m_packets.Reset();
    AddPcmData(bytes, length);
}

int CxAudioOutput::GetAudioPacketCounts() const
{
    return m_packets.PacketCount();
}

int CxAudioOutput::GetAudioDataSize() const
{
    return m_packets.DataSize();
}

int CxAudioOutput::GetMsSize() const
{
    // Two bytes a sample: 2 channels at 48000 Hz give 192 bytes per millisecond, so 19200 queued
    // bytes are 100 ms. Whole-number division rounds down and can reach 0 for very low rates,
    // hence the test below.
    const int64_t bytesPerMs = m_channels * m_sampleRate * 2 / 1000;
    return bytesPerMs == 0 ? 0 : static_cast<int>(m_packets.DataSize() / bytesPerMs);
}

void CxAudioOutput::SetStartFrame(int64_t packets)
{
    m_startPackets = packets;
}

void CxAudioOutput::SetMute(bool mute)
{
    m_muted = mute;
}

void CxAudioOutput::Pull(void* buffer, int32_t length)
{
    if (length <= 0) {
        return;
    }
    CLockObjT<CRecursiveMutexWrapper> queue(m_queueLock);
    // Zeroed first, so whatever the queue cannot fill is silence: with 960 bytes asked and 600
    // queued, the last 360 stay zero.
    m_playout.Init(length);
    // The threshold counts packets, not bytes, and matters only until the first real pull. Running
    // dry later does not clear m_started, so new data plays at once.
    if (m_started || m_packets.PacketCount() >= m_startPackets) {
        m_packets.GetPcmData(m_playout.Data(), length);
        m_started = true;
        if (m_muted) {
            m_playout.Init(length);
        }
    }
    std::memcpy(buffer, m_playout.Data(), static_cast<size_t>(length));
}

int32_t CxAudioOutput::AxPCMRender(OH_AudioRenderer*, void* output, void* buffer, int32_t length)
{
    if (output != nullptr && buffer != nullptr) {
        static_cast<CxAudioOutput*>(output)->Pull(buffer, length);
    }
    return 0;
}

int32_t CxAudioOutput::OnStreamEvent(OH_AudioRenderer*, void*, OH_AudioStream_Event event)
{
    SDK_LOG_INFO("MyTEST Pelmo-Webrtc OH_AudioStream_Event=%{public}d,!", static_cast<int>(event));
    return 0;
}

int32_t CxAudioOutput::OnOutputInterruptEvent(OH_AudioRenderer*, void* output, OH_AudioInterrupt_ForceType forceType,
                                              OH_AudioInterrupt_Hint hint)
{
    SDK_LOG_INFO("TarnSDK Pelmo-Webrtc Name=%{public}s type=%{public}d!,hint=%{public}d", "OnOutputInterruptEvent",
                 static_cast<int>(forceType), static_cast<int>(hint));
    if (output != nullptr && (hint == AUDIOSTREAM_INTERRUPT_HINT_PAUSE || hint == AUDIOSTREAM_INTERRUPT_HINT_STOP)) {
        static_cast<CxAudioOutput*>(output)->OnOutputErrorHanpened();
    }
    return 0;
}

int32_t CxAudioOutput::OnOutputError(OH_AudioRenderer*, void* output, OH_AudioStream_Result result)
{
    SDK_LOG_INFO("MyTEST Pelmo-Webrtc Name=%{public}s,result=%{public}d!", "OnOutputError", static_cast<int>(result));
    if (output != nullptr) {
        static_cast<CxAudioOutput*>(output)->OnOutputErrorHanpened();
    }
    return 0;
}

// On the renderer's own thread, which stopping or releasing the renderer
// waits for: the callback only wakes the restart, which does both on its
// own thread, and never waits for it.
void CxAudioOutput::OnOutputErrorHanpened()
{
    std::lock_guard<std::mutex> lock(m_restartMutex);
    // UnInit is letting the renderer go: there is nothing to restart.
    if (m_restartsRefused) {
        return;
    }
    SDK_LOG_INFO("[Crash] 4 TarnSDK Pelmo-Webrtc Name=%{public}s!", "OnOutputErrorHanpened");
    if (!m_restart) {
        m_restart = std::make_shared<Restart>();
        // The thread works on this reference. The object outlives it, as m_restart or the pointer
        // UnInit took holds it until the join.
        Restart& restart = *m_restart;
        restart.thread = std::thread([this, &restart] { RestartLoop(restart); });
    }
    {
        std::lock_guard<std::mutex> pending(m_restart->mutex);
        // Several failures before the thread looks merge into this one flag and cause one rebuild.
        m_restart->pending = true;
    }
    m_restart->wake.notify_all();
}

void CxAudioOutput::RestartLoop(Restart& restart)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(restart.mutex);
            restart.wake.wait(lock, [&] { return restart.pending || restart.stop; });
            if (restart.stop) {
                return;
            }
            // Cleared before the rebuild, so a failure raised during it sets the flag again and is
            // not lost.
            restart.pending = false;
        }
        Rebuild(restart);
    }
}

// A failure reported meanwhile starts it over; a stop ends it.
void CxAudioOutput::Rebuild(Restart& restart)
{
    {
        CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
        if (Stopping(restart)) {
            return;
        }
        ReleaseRenderer();
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(restart.mutex);
            // True means stop or a new failure, and RestartLoop then decides which; false means
            // the full interval passed. The first attempt therefore comes one interval after the
            // release.
            if (restart.wake.wait_for(lock, kRestartInterval, [&] { return restart.stop || restart.pending; })) {
                return;
            }
        }
        CLockObjT<CRecursiveMutexWrapper> state(m_stateLock);
        // Asked again because a stop may have come while this thread waited for the state lock.
        if (Stopping(restart)) {
            return;
        }
        // ReleaseRenderer cleared m_initialised, so this builds from the stored format. If the
        // build worked but the start failed, the next round keeps that renderer and only starts it
        // again.
        Init(static_cast<int>(m_sampleRate), static_cast<int>(m_channels));
        StartPlayout();
        if (m_playing) {
            SDK_LOG_INFO("TarnSDK Pelmo-Webrtc OnOutputErrorHanpened restart success!");
            return;
        }
    }
}

bool CxAudioOutput::Stopping(Restart& restart)
{
    std::lock_guard<std::mutex> lock(restart.mutex);
    return restart.stop;
}
