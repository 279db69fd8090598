// OHAudio stand-in: stream builders, renderers that pull and capturers that
// push 20 ms blocks, paced on their own thread or driven by a test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "ohaudio/native_audiocapturer.h"
#include "ohaudio/native_audiorenderer.h"
#include "hilog/log.h"
#include "ohaudio/native_audiostreambuilder.h"
#include "ohos_host/audio_host.h"
#include "wav_file.h"

// Collects settings in a builder, copies them into a renderer or capturer, and gives that stream a
// thread that runs its callbacks. The generate functions put the stream into one registry, which
// tests search for the newest stream; the release functions take it out before its thread ends.
// Work reaches the thread in two ways: as tasks queued through Run, or as blocks that fall due
// while the stream is started. A caller sets up the builder, generates, starts, stops and
// releases, and may destroy the builder once the stream exists.
struct OH_AudioStreamBuilderStruct {
    OH_AudioStream_Type type = AUDIOSTREAM_TYPE_RENDERER;
    int rate = 48000;
    int channels = 2;
    OH_AudioRenderer_Callbacks rendererCallbacks = {};
    OH_AudioCapturer_Callbacks capturerCallbacks = {};
    void* userData = nullptr;
};

namespace {

constexpr auto kBlockTime = std::chrono::milliseconds(20);
// Must agree with kBlockTime: 50 blocks of 20 ms make one second. One constant sets the pace and
// the other the block size, so changing one alone would alter the playing speed.
constexpr int kBlocksPerSecond = 50;
constexpr double kToneAmplitude = 8000.0;
constexpr int kDefaultTone = 440;

// These switches are atomic because test threads set them while stream threads or application
// threads read them without a lock.
std::atomic<bool> g_onDemand{false};
std::atomic<bool> g_generationFails{false};
std::atomic<OH_AudioStream_Result> g_releaseError{AUDIOSTREAM_SUCCESS};

// How long a test waits for a callback it had a stream's thread run: long,
// but a callback that waits for its own thread must not hang the test.
constexpr auto kCallbackPatience = std::chrono::seconds(60);

class PacedStream;

// The stream whose thread this is. A device's renderer that is stopped or
// released from inside its own callback deadlocks or frees the stream under
// its thread; here it is reported, and the thread is let go.
thread_local const PacedStream* t_streamOfThread = nullptr;

void ReportOwnCallback(const PacedStream* renderer, const char* call)
{
    // The null check matters: t_streamOfThread is null on a thread that serves no stream, so a
    // null renderer would otherwise match there.
    if (renderer != nullptr && renderer == t_streamOfThread) {
        OH_LOG_Print(LOG_APP, LOG_ERROR, 0xD00, "OHAudio", "%s inside the renderer's own callback", call);
    }
}

// A stream with a thread of its own from its generation to its release, as
// a device's: every callback runs there, one at a time. While started it
// hands over one 20 ms block at a time at the stream's pace; in on-demand
// mode it runs only what a test hands it. Kept alive by the registry and by
// its thread.
class PacedStream : public std::enable_shared_from_this<PacedStream>
{
public:
    PacedStream(int rate, int channels, void* userData) : m_rate(rate), m_channels(channels), m_userData(userData) {}
    virtual ~PacedStream() = default;
    PacedStream(const PacedStream&) = delete;
    PacedStream& operator=(const PacedStream&) = delete;

    void Open()
    {
        // The thread's function holds a shared pointer, so the object outlives its removal from
        // the registry until Serve returns. This cannot move into the constructor, because
        // shared_from_this needs an owner that already exists.
        std::shared_ptr<PacedStream> self = shared_from_this();
        m_thread = std::thread([self] { self->Serve(); });
    }

    bool Started() const { return m_started; }

    void Start()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_started = true;
        m_wake.notify_all();
    }

    // Returns once no callback runs, unless called from one.
    void Stop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_started = false;
        // On the stream's own thread m_busy is true for the very callback that is calling, so
        // waiting for it to clear would never end.
        if (!OnOwnThread()) {
            m_idle.wait(lock, [&] { return !m_busy; });
        }
    }

    // Ends the thread; what it was still to run is dropped.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_started = false;
            m_released = true;
            // Waking m_idle as well lets a thread blocked in Run see m_released and return false,
            // since its dropped task will never be counted as done.
            m_tasks.clear();
            m_wake.notify_all();
            m_idle.notify_all();
        }
        // A thread cannot join itself. Once detached, it returns from the callback, finds
        // m_released set and leaves Serve, while its own shared pointer keeps the object alive
        // until then.
        if (OnOwnThread()) {
            m_thread.detach();
        } else {
            m_thread.join();
        }
    }

    // Runs the task on the stream's thread after what it was handed before;
    // false when the stream went before the task returned (the task itself
    // may let it go) or the task did not return in time.
    bool Run(std::function<void()> task)
    {
        // Queuing from the stream's own thread would wait for a task that can start only after the
        // current one returns, so the task runs at once inside it.
        if (OnOwnThread()) {
            task();
            return true;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_released) {
            return false;
        }
        m_tasks.push_back(std::move(task));
        // Tickets work because tasks run in the order they were queued. With two tasks handed over
        // and one done, a new task gets ticket 3, and its caller waits until m_done reaches 3.
        const uint64_t ticket = ++m_handed;
        m_wake.notify_all();
        // The wait also ends on release, so the count is compared again to tell the two apart.
        // After a timeout the task stays queued and may still run, so whatever it captures must
        // outlive this call.
        return m_idle.wait_for(lock, kCallbackPatience, [&] { return m_done >= ticket || m_released; }) &&
               m_done >= ticket;
    }

    // Two bytes per 16-bit sample: 48000 Hz in stereo gives 48000 * 2 * 2 / 50 = 3840 bytes for 20
    // ms.
    size_t BlockBytes() const { return static_cast<size_t>(m_rate * m_channels * 2 / kBlocksPerSecond); }
    virtual void Block() = 0;

protected:
    const int m_rate;
    const int m_channels;
    void* const m_userData;

private:
    bool OnOwnThread() const { return t_streamOfThread == this; }

    void Serve()
    {
        t_streamOfThread = this;
        std::unique_lock<std::mutex> lock(m_mutex);
        auto next = std::chrono::steady_clock::now();
        while (!m_released) {
            std::function<void()> task;
            bool handed = false;
            // Queued tasks go before paced blocks, so a test's request is served even when the
            // stream has fallen behind its schedule.
            if (!m_tasks.empty()) {
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
                handed = true;
            } else if (m_started && !g_onDemand) {
                // A wake-up before the deadline may mean a new task, a stop or a release, or
                // nothing at all, so the state is read again. Only a timeout makes a block due.
                if (m_wake.wait_until(lock, next) == std::cv_status::no_timeout) {
                    continue;
                }
                // Counts from the last deadline and not from now, so the time a callback takes
                // does not add up. After a callback of 50 ms, the deadlines at 20 and 40 ms have
                // passed and two blocks follow without a wait.
                next += kBlockTime;
                task = [this] { Block(); };
            } else {
                // On-demand mode may be left meanwhile: look again now and then.
                m_wake.wait_for(lock, kBlockTime);
                // Moves the schedule along while the stream is idle; otherwise a start after one
                // second would release 50 overdue blocks at once.
                next = std::chrono::steady_clock::now();
                continue;
            }
            // Set before the lock is dropped, so Stop sees the callback as running. The lock must
            // be dropped, because the callback may itself call Start, Stop or Run, which take the
            // same mutex.
            m_busy = true;
            lock.unlock();
            task();
            lock.lock();
            m_busy = false;
            // Paced blocks are not counted, as they have no ticket. A task during which the stream
            // was released is not counted either, which makes Run report false for it.
            m_done += handed && !m_released ? 1 : 0;
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    // Number of tasks ever queued; m_done follows it and never passes it. Both are guarded by
    // m_mutex.
    uint64_t m_handed = 0;
    uint64_t m_done = 0;
    bool m_busy = false;
    bool m_released = false;
    // Written under m_mutex but atomic all the same, because Started reads it without that lock.
    std::atomic<bool> m_started{false};
    std::thread m_thread;
};

}  // namespace

struct OH_AudioRendererStruct : PacedStream {
    explicit OH_AudioRendererStruct(const OH_AudioStreamBuilderStruct& builder)
        : PacedStream(builder.rate, builder.channels, builder.userData), callbacks(builder.rendererCallbacks)
    {
        // Read once for each renderer as it is generated, so a later change of the variable does
        // not affect a live one.
        if (const char* path = std::getenv("STROVIK_AUDIO_OUT")) {
            wav = std::make_unique<OhosHost::WavWriter>(path, m_rate, m_channels);
        }
    }

    // The block played, and where asked how long the write callback took.
    std::vector<uint8_t> Pull(size_t length, std::chrono::nanoseconds* inCallback = nullptr)
    {
        // Starts out as zeros, so a missing callback, or one that fills only part of the block,
        // leaves silence in the rest.
        std::vector<uint8_t> bytes(length);
        if (callbacks.OH_AudioRenderer_OnWriteData != nullptr) {
            // The clock stops before the WAV file is written, so the measured time holds only the
            // application's share.
            const auto called = std::chrono::steady_clock::now();
            callbacks.OH_AudioRenderer_OnWriteData(this, m_userData, bytes.data(), static_cast<int32_t>(length));
            if (inCallback != nullptr) {
                *inCallback = std::chrono::steady_clock::now() - called;
            }
        }
        std::lock_guard<std::mutex> lock(wavMutex);
        if (wav) {
            wav->Append(bytes.data(), bytes.size());
        }
        return bytes;
    }

    void Block() override { Pull(BlockBytes()); }

    // Without a registered callback this does nothing, yet Run still reports success, since the
    // task itself returned.
    void Error(OH_AudioStream_Result error)
    {
        if (callbacks.OH_AudioRenderer_OnError != nullptr) {
            callbacks.OH_AudioRenderer_OnError(this, m_userData, error);
        }
    }

    void Interrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint)
    {
        if (callbacks.OH_AudioRenderer_OnInterruptEvent != nullptr) {
            callbacks.OH_AudioRenderer_OnInterruptEvent(this, m_userData, type, hint);
        }
    }

    const OH_AudioRenderer_Callbacks callbacks;
    std::mutex wavMutex;
    std::unique_ptr<OhosHost::WavWriter> wav;
};

namespace {

// Where capturers take their samples from.
struct CaptureSource {
    // Sample bytes as they are to be delivered; when not empty they take precedence over the tone.
    std::vector<uint8_t> wavSamples;
    int toneFrequency = kDefaultTone;
};

}  // namespace

struct OH_AudioCapturerStruct : PacedStream {
    // Keeps its own copy of the source, so a later SetCapturerWav or SetCapturerTone affects only
    // capturers generated after it, and Block needs no registry lock.
    OH_AudioCapturerStruct(const OH_AudioStreamBuilderStruct& builder, const CaptureSource& source)
        : PacedStream(builder.rate, builder.channels, builder.userData),
          callbacks(builder.capturerCallbacks),
          source(source)
    {
    }

    void Block() override
    {
        std::vector<uint8_t> bytes(BlockBytes());
        if (!source.wavSamples.empty()) {
            // The inner min keeps the subtraction from wrapping below zero. With 5000 sample bytes
            // and blocks of 3840, the first block takes 3840, the second 1160 followed by zeros,
            // and later ones take nothing.
            const size_t take = std::min(bytes.size(), source.wavSamples.size() - std::min(read, source.wavSamples.size()));
            std::copy_n(source.wavSamples.begin() + static_cast<long>(read), take, bytes.begin());
            read += take;
        } else {
            // Advances by one frame, that is one sample for every channel, so all channels carry
            // the same tone.
            for (size_t at = 0; at + 1 < bytes.size(); at += 2 * static_cast<size_t>(m_channels)) {
                // The frame counter runs on across blocks, so the sine continues without a jump at
                // a block's edge. At 48000 Hz, 440 Hz takes about 109 frames per cycle.
                const double phase = 2.0 * M_PI * source.toneFrequency * static_cast<double>(frame++) / m_rate;
                const auto sample = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
                for (int channel = 0; channel < m_channels; ++channel) {
                    // Low byte first, as AUDIOSTREAM_SAMPLE_S16LE asks: the peak 8000 is 0x1F40
                    // and is stored as 0x40, 0x1F.
                    bytes[at + 2 * channel] = static_cast<uint8_t>(sample & 0xFF);
                    bytes[at + 2 * channel + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
                }
            }
        }
        if (callbacks.OH_AudioCapturer_OnReadData != nullptr) {
            callbacks.OH_AudioCapturer_OnReadData(this, m_userData, bytes.data(), static_cast<int32_t>(bytes.size()));
        }
    }

    const OH_AudioCapturer_Callbacks callbacks;
    const CaptureSource source;
    // The read position and the frame counter are touched only by Block, which runs on the
    // stream's own thread, so they need no lock.
    size_t read = 0;
    uint64_t frame = 0;
};

namespace {

// Live streams, newest last. Never destroyed: pacing threads may outlive
// static destruction order.
struct Registry {
    // Guards both lists and the source. It is not held while callbacks run, so a callback may call
    // functions that lock it.
    std::mutex mutex;
    std::vector<std::shared_ptr<OH_AudioRendererStruct>> renderers;
    std::vector<std::shared_ptr<OH_AudioCapturerStruct>> capturers;
    CaptureSource source;
};

Registry& Streams()
{
    static Registry* registry = new Registry;
    return *registry;
}

template <class T>
std::shared_ptr<T> Newest(const std::vector<std::shared_ptr<T>>& streams, bool started)
{
    // Walks from the back, where the latest stream was added. With started false any stream will
    // do, even a stopped one. The caller holds the registry's mutex.
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
        if (!started || (*it)->Started()) {
            return *it;
        }
    }
    return nullptr;
}

// The member pointer selects the list. The shared pointer returned keeps the stream's memory valid
// after the lock is gone, even if another thread releases the stream meanwhile.
template <class T>
std::shared_ptr<T> NewestStream(std::vector<std::shared_ptr<T>> Registry::*list, bool started)
{
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return Newest(registry.*list, started);
}

// going: what the stream does last, before its thread ends (its type is
// taken from the stream's).
template <class T>
OH_AudioStream_Result ReleaseStream(std::vector<std::shared_ptr<T>> Registry::*list, T* stream,
                                    const std::function<void(typename std::remove_reference<T>::type&)>& going = {})
{
    if (stream == nullptr) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    std::shared_ptr<T> owned;
    {
        Registry& registry = Streams();
        std::lock_guard<std::mutex> lock(registry.mutex);
        auto& streams = registry.*list;
        for (auto it = streams.begin(); it != streams.end(); ++it) {
            // Compares addresses without touching the object, so a handle no longer in the list
            // ends in AUDIOSTREAM_ERROR_ILLEGAL_STATE and a stream's thread is ended only once.
            if (it->get() == stream) {
                owned = *it;
                streams.erase(it);
                break;
            }
        }
    }
    if (!owned) {
        return AUDIOSTREAM_ERROR_ILLEGAL_STATE;
    }
    // Comes before Release, which drops queued tasks, and outside the registry lock, so the
    // callback may use the registry. LiveRenderers no longer counts the stream by now.
    if (going) {
        going(*owned);
    }
    owned->Release();
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result StartStream(PacedStream* stream)
{
    if (stream == nullptr) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    stream->Start();
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result StopStream(PacedStream* stream)
{
    if (stream == nullptr) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    stream->Stop();
    return AUDIOSTREAM_SUCCESS;
}

}  // namespace

extern "C" {

OH_AudioStream_Result OH_AudioStreamBuilder_Create(OH_AudioStreamBuilder** builder, OH_AudioStream_Type type)
{
    if (builder == nullptr) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    *builder = new OH_AudioStreamBuilderStruct;
    (*builder)->type = type;
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioStreamBuilder_Destroy(OH_AudioStreamBuilder* builder)
{
    if (builder == nullptr) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    // Streams already generated hold copies of the settings and go on without the builder.
    delete builder;
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetSamplingRate(OH_AudioStreamBuilder* builder, int32_t rate)
{
    if (builder == nullptr || rate <= 0) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    builder->rate = rate;
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetChannelCount(OH_AudioStreamBuilder* builder, int32_t channelCount)
{
    if (builder == nullptr || channelCount <= 0) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    builder->channels = channelCount;
    return AUDIOSTREAM_SUCCESS;
}

// Only 16-bit raw PCM is played and captured here.
OH_AudioStream_Result OH_AudioStreamBuilder_SetSampleFormat(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_SampleFormat format)
{
    // Nothing is stored: the streams work with this one format, and another is refused here and
    // not at generation.
    return builder != nullptr && format == AUDIOSTREAM_SAMPLE_S16LE ? AUDIOSTREAM_SUCCESS
                                                                    : AUDIOSTREAM_ERROR_INVALID_PARAM;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetEncodingType(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_EncodingType encodingType)
{
    return builder != nullptr && encodingType == AUDIOSTREAM_ENCODING_TYPE_RAW ? AUDIOSTREAM_SUCCESS
                                                                               : AUDIOSTREAM_ERROR_INVALID_PARAM;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererInfo(OH_AudioStreamBuilder* builder, OH_AudioStream_Usage)
{
    // The usage is ignored; the call only checks that the builder was created for a renderer.
    return builder != nullptr && builder->type == AUDIOSTREAM_TYPE_RENDERER ? AUDIOSTREAM_SUCCESS
                                                                            : AUDIOSTREAM_ERROR_INVALID_PARAM;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetCapturerInfo(OH_AudioStreamBuilder* builder,
                                                            OH_AudioStream_SourceType)
{
    return builder != nullptr && builder->type == AUDIOSTREAM_TYPE_CAPTURER ? AUDIOSTREAM_SUCCESS
                                                                            : AUDIOSTREAM_ERROR_INVALID_PARAM;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetRendererCallback(OH_AudioStreamBuilder* builder,
                                                                OH_AudioRenderer_Callbacks callbacks, void* userData)
{
    if (builder == nullptr || builder->type != AUDIOSTREAM_TYPE_RENDERER) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    builder->rendererCallbacks = callbacks;
    // One field serves both kinds of stream, as the type check lets a builder accept only one kind
    // of callbacks.
    builder->userData = userData;
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioStreamBuilder_SetCapturerCallback(OH_AudioStreamBuilder* builder,
                                                                OH_AudioCapturer_Callbacks callbacks, void* userData)
{
    if (builder == nullptr || builder->type != AUDIOSTREAM_TYPE_CAPTURER) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    builder->capturerCallbacks = callbacks;
    builder->userData = userData;
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioStreamBuilder_GenerateRenderer(OH_AudioStreamBuilder* builder,
                                                             OH_AudioRenderer** renderer)
{
    if (builder == nullptr || renderer == nullptr || builder->type != AUDIOSTREAM_TYPE_RENDERER) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    // Checked before anything is made, so a simulated failure starts no thread and leaves the
    // caller's pointer unwritten.
    if (g_generationFails) {
        return AUDIOSTREAM_ERROR_SYSTEM;
    }
    // The caller gets a plain pointer while the registry holds the owning one, so the handle is
    // given back through OH_AudioRenderer_Release and not deleted.
    auto made = std::make_shared<OH_AudioRendererStruct>(*builder);
    made->Open();
    *renderer = made.get();
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.renderers.push_back(std::move(made));
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioStreamBuilder_GenerateCapturer(OH_AudioStreamBuilder* builder,
                                                             OH_AudioCapturer** capturer)
{
    if (builder == nullptr || capturer == nullptr || builder->type != AUDIOSTREAM_TYPE_CAPTURER) {
        return AUDIOSTREAM_ERROR_INVALID_PARAM;
    }
    Registry& registry = Streams();
    // Locked earlier than in the renderer's case, because the constructor copies registry.source,
    // which a test may be replacing.
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto made = std::make_shared<OH_AudioCapturerStruct>(*builder, registry.source);
    made->Open();
    *capturer = made.get();
    registry.capturers.push_back(std::move(made));
    return AUDIOSTREAM_SUCCESS;
}

OH_AudioStream_Result OH_AudioRenderer_Start(OH_AudioRenderer* renderer)
{
    return StartStream(renderer);
}

OH_AudioStream_Result OH_AudioRenderer_Stop(OH_AudioRenderer* renderer)
{
    ReportOwnCallback(renderer, "OH_AudioRenderer_Stop");
    return StopStream(renderer);
}

OH_AudioStream_Result OH_AudioRenderer_Flush(OH_AudioRenderer* renderer)
{
    // Blocks go straight from the callback to the output and none are queued, so there is nothing
    // to discard.
    return renderer != nullptr ? AUDIOSTREAM_SUCCESS : AUDIOSTREAM_ERROR_INVALID_PARAM;
}

OH_AudioStream_Result OH_AudioRenderer_Release(OH_AudioRenderer* renderer)
{
    ReportOwnCallback(renderer, "OH_AudioRenderer_Release");
    return ReleaseStream(&Registry::renderers, renderer, [](OH_AudioRendererStruct& going) {
        // Read once, so the value tested is also the value raised if a test changes the setting
        // meanwhile.
        const OH_AudioStream_Result error = g_releaseError;
        if (error != AUDIOSTREAM_SUCCESS) {
            // Runs on the stream's thread like other callbacks, and Run waits for it, so the error
            // arrives before the thread is ended. If the release came from a callback, the error
            // is raised inside that one.
            going.Run([&going, error] { going.Error(error); });
        }
    });
}

OH_AudioStream_Result OH_AudioCapturer_Start(OH_AudioCapturer* capturer)
{
    return StartStream(capturer);
}

OH_AudioStream_Result OH_AudioCapturer_Stop(OH_AudioCapturer* capturer)
{
    return StopStream(capturer);
}

OH_AudioStream_Result OH_AudioCapturer_Release(OH_AudioCapturer* capturer)
{
    return ReleaseStream(&Registry::capturers, capturer);
}

}  // extern "C"

namespace OhosHost {

void SetAudioOnDemand(bool onDemand)
{
    // Live streams follow too, since their threads read the flag on every pass; an idle one looks
    // again within about 20 ms.
    g_onDemand = onDemand;
}

void SetRendererGenerationFails(bool fails)
{
    g_generationFails = fails;
}

void SetRendererReleaseError(OH_AudioStream_Result error)
{
    g_releaseError = error;
}

int LiveRenderers()
{
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<int>(registry.renderers.size());
}

int LiveCapturers()
{
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return static_cast<int>(registry.capturers.size());
}

std::vector<uint8_t> PullRenderer(int32_t length, std::chrono::nanoseconds* inCallback)
{
    const auto renderer = NewestStream(&Registry::renderers, true);
    // A negative length must stop here, because the cast to size_t below would turn it into an
    // enormous block.
    if (!renderer || length <= 0) {
        return {};
    }
    // Shared with the task: one that outlasts the wait (the renderer went, or
    // the time ran out) writes into it still, so it is read only once the
    // task is known to be done.
    struct Played {
        std::vector<uint8_t> bytes;
        std::chrono::nanoseconds inCallback{};
    };
    auto played = std::make_shared<Played>();
    if (!renderer->Run([renderer, played, length] {
            played->bytes = renderer->Pull(static_cast<size_t>(length), &played->inCallback);
        })) {
        return {};
    }
    if (inCallback != nullptr) {
        *inCallback = played->inCallback;
    }
    return played->bytes;
}

bool InjectRendererError(OH_AudioStream_Result error)
{
    // Takes the newest renderer whether started or not, since a device can fail while a stream is
    // paused.
    const auto renderer = NewestStream(&Registry::renderers, false);
    return renderer && renderer->Run([renderer, error] { renderer->Error(error); });
}

bool InjectRendererInterrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint)
{
    const auto renderer = NewestStream(&Registry::renderers, false);
    return renderer && renderer->Run([renderer, type, hint] { renderer->Interrupt(type, hint); });
}

bool InjectRendererInterruptThenError(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint,
                                      OH_AudioStream_Result error)
{
    const auto renderer = NewestStream(&Registry::renderers, false);
    // One task for both, so no paced block or other queued task can run between the interrupt and
    // the error.
    return renderer && renderer->Run([renderer, type, hint, error] {
        renderer->Interrupt(type, hint);
        renderer->Error(error);
    });
}

bool SetCapturerWav(const std::string& path)
{
    std::vector<uint8_t> samples;
    // Reads into a local vector without holding the lock, so a slow file delays no other stream
    // call and a failed read leaves the previous source in place.
    if (!ReadWavSamples(path, samples)) {
        return false;
    }
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.source.wavSamples = std::move(samples);
    return true;
}

void SetCapturerTone(int frequency)
{
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // Samples win over the tone in Block, so they have to go before the frequency can take effect.
    registry.source.wavSamples.clear();
    registry.source.toneFrequency = frequency;
}

bool PushCapturerBlock()
{
    const auto capturer = NewestStream(&Registry::capturers, true);
    return capturer && capturer->Run([capturer] { capturer->Block(); });
}

void ResetAudioSettings()
{
    SetAudioOnDemand(false);
    SetRendererGenerationFails(false);
    SetRendererReleaseError(AUDIOSTREAM_SUCCESS);
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A new CaptureSource has no samples and the default tone. Capturers already alive keep the
    // copy they were generated with.
    registry.source = CaptureSource();
}

}  // namespace OhosHost
