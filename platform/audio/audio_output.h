// Plays 16-bit PCM through the platform's audio renderer: producers queue
// pieces of any length, the platform's audio thread pulls fixed-size
// requests and gets silence for what the queue cannot give. After a
// renderer error or a lost audio focus the output rebuilds itself once a
// second until it plays again. Any thread may call it; the platform's
// callbacks arrive on its own threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "base/mutex_wrapper.h"
#include "ohaudio/native_audiorenderer.h"
#include "ohaudio/native_audiostreambuilder.h"
#include "platform/audio/audio_buffer.h"
#include "platform/audio/pcm_audio_packets.h"
#include "platform/object_holder.h"

class CxAudioOutput
{
public:
    CxAudioOutput();
    virtual ~CxAudioOutput();
    CxAudioOutput(const CxAudioOutput&) = delete;
    CxAudioOutput& operator=(const CxAudioOutput&) = delete;

    // Builds the renderer once; a second call only takes the new format.
    virtual int Init(int sampleRate, int channels);
    virtual int UnInit();
    // Plays on from what a pause left queued, without waiting again.
    virtual int StartPlayout();
    virtual int StopPlayout();
    // Stops the renderer and keeps what is queued for StartPlayout.
    int PausePlayout();
    // Stopped by PausePlayout, its queue kept for StartPlayout.
    bool Paused() const { return m_paused; }

    // Dropped unless playing or paused.
    void AddPcmData(const uint8_t* bytes, int length);
    void ResetPcmData();
    // What is queued gives way to these bytes in one step: a pull finds the
    // one or the other, never the queue empty between them.
    void ReplacePcmData(const uint8_t* bytes, int length);
    int GetAudioPacketCounts() const;
    int GetAudioDataSize() const;
    int GetMsSize() const;
    // Packets the first pull after Init and after each emptying of the queue
    // (a stop, a reset) waits for before it plays.
    void SetStartFrame(int64_t packets);
    // While muted the queue plays on as silence, so that what it holds
    // still tells what is being heard.
    void SetMute(bool mute);

private:
    // The thread that rebuilds the renderer after a failure, made by the
    // first one: it releases the renderer, then builds a new one once a
    // second until it plays, and waits for the next failure.
    struct Restart {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable wake;
        bool pending = false;  // a failure it has not taken up yet
        bool stop = false;
    };

    static int32_t AxPCMRender(OH_AudioRenderer* renderer, void* output, void* buffer, int32_t length);
    static int32_t OnStreamEvent(OH_AudioRenderer* renderer, void* output, OH_AudioStream_Event event);
    static int32_t OnOutputInterruptEvent(OH_AudioRenderer* renderer, void* output,
                                          OH_AudioInterrupt_ForceType forceType, OH_AudioInterrupt_Hint hint);
    static int32_t OnOutputError(OH_AudioRenderer* renderer, void* output, OH_AudioStream_Result result);

    bool BuildRenderer();
    // Stops and releases the renderer and the builder; Init builds anew.
    void ReleaseRenderer();
    void Pull(void* buffer, int32_t length);
    // Empties the queue: the next sound waits for the start threshold again.
    void EmptyQueue();
    void OnOutputErrorHanpened();
    void RestartLoop(Restart& restart);
    void Rebuild(Restart& restart);
    static bool Stopping(Restart& restart);
    // Lets no failure begin a restart until AllowRestarts, and tells the one
    // there is to stop; it is handed over, for the caller to join.
    std::shared_ptr<Restart> RefuseRestarts();
    void AllowRestarts();

    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_playing{false};
    // Stopped by a pause, its queue kept.
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_muted{false};
    std::atomic<int64_t> m_channels{2};
    std::atomic<int64_t> m_sampleRate{48000};
    std::atomic<bool> m_started{false};
    std::atomic<int64_t> m_startPackets{0};
    ObjectHolder<OH_AudioStreamBuilder> m_builder;
    ObjectHolder<OH_AudioRenderer> m_renderer;
    StAudioBuffer m_playout;
    StPcmAudioPackats m_packets;
    // Taken after the state lock where both are held.
    CRecursiveMutexWrapper m_queueLock;
    CRecursiveMutexWrapper m_stateLock;
    std::mutex m_restartMutex;
    std::shared_ptr<Restart> m_restart;
    bool m_restartsRefused = false;  // under m_restartMutex
};
