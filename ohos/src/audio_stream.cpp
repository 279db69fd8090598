// OHAudio stand-in: stream builders, renderers that pull and capturers that
// push 20 ms blocks, paced on their own thread or driven by a test.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ohaudio/native_audiocapturer.h"
#include "ohaudio/native_audiorenderer.h"
#include "hilog/log.h"
#include "ohaudio/native_audiostreambuilder.h"
#include "ohos_host/audio_host.h"
#include "wav_file.h"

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
constexpr int kBlocksPerSecond = 50;
constexpr double kToneAmplitude = 8000.0;
constexpr int kDefaultTone = 440;

std::atomic<bool> g_onDemand{false};
std::atomic<bool> g_generationFails{false};

// The renderer whose callback runs on this thread. A device's renderer that
// is stopped or released from inside its own callback can deadlock or free
// the stream under its thread; here it is only reported.
thread_local const void* t_inCallbackOf = nullptr;

class InCallback
{
public:
    explicit InCallback(const void* renderer) : m_outer(t_inCallbackOf) { t_inCallbackOf = renderer; }
    ~InCallback() { t_inCallbackOf = m_outer; }
    InCallback(const InCallback&) = delete;
    InCallback& operator=(const InCallback&) = delete;

private:
    const void* m_outer;
};

void ReportOwnCallback(const void* renderer, const char* call)
{
    if (renderer != nullptr && renderer == t_inCallbackOf) {
        OH_LOG_Print(LOG_APP, LOG_ERROR, 0xD00, "OHAudio", "%s inside the renderer's own callback", call);
    }
}

// A stream that hands over one 20 ms block at a time, from its pacing
// thread or from a test's. Kept alive by the registry and by its thread.
class PacedStream : public std::enable_shared_from_this<PacedStream>
{
public:
    PacedStream(int rate, int channels, void* userData) : m_rate(rate), m_channels(channels), m_userData(userData) {}
    virtual ~PacedStream() = default;
    PacedStream(const PacedStream&) = delete;
    PacedStream& operator=(const PacedStream&) = delete;

    bool Started() const { return m_started; }

    void Start()
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        if (m_started.exchange(true) || g_onDemand) {
            return;
        }
        std::shared_ptr<PacedStream> self = shared_from_this();
        m_pacer = std::thread([self] { self->Pace(); });
    }

    // From the pacing thread itself (a callback stopping its own stream),
    // the thread is let go and ends after the callback.
    void Stop()
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        m_started = false;
        if (!m_pacer.joinable()) {
            return;
        }
        if (m_pacer.get_id() == std::this_thread::get_id()) {
            m_pacer.detach();
        } else {
            m_pacer.join();
        }
    }

    size_t BlockBytes() const { return static_cast<size_t>(m_rate * m_channels * 2 / kBlocksPerSecond); }
    virtual void Block() = 0;

protected:
    const int m_rate;
    const int m_channels;
    void* const m_userData;

private:
    void Pace()
    {
        auto next = std::chrono::steady_clock::now();
        while (m_started) {
            Block();
            next += kBlockTime;
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> m_started{false};
    std::mutex m_threadMutex;
    std::thread m_pacer;
};

}  // namespace

struct OH_AudioRendererStruct : PacedStream {
    explicit OH_AudioRendererStruct(const OH_AudioStreamBuilderStruct& builder)
        : PacedStream(builder.rate, builder.channels, builder.userData), callbacks(builder.rendererCallbacks)
    {
        if (const char* path = std::getenv("STROVIK_AUDIO_OUT")) {
            wav = std::make_unique<OhosHost::WavWriter>(path, m_rate, m_channels);
        }
    }

    std::vector<uint8_t> Pull(size_t length)
    {
        std::vector<uint8_t> bytes(length);
        if (callbacks.OH_AudioRenderer_OnWriteData != nullptr) {
            InCallback inside(this);
            callbacks.OH_AudioRenderer_OnWriteData(this, m_userData, bytes.data(), static_cast<int32_t>(length));
        }
        std::lock_guard<std::mutex> lock(wavMutex);
        if (wav) {
            wav->Append(bytes.data(), bytes.size());
        }
        return bytes;
    }

    void Block() override { Pull(BlockBytes()); }

    void Error(OH_AudioStream_Result error)
    {
        if (callbacks.OH_AudioRenderer_OnError != nullptr) {
            InCallback inside(this);
            callbacks.OH_AudioRenderer_OnError(this, m_userData, error);
        }
    }

    void Interrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint)
    {
        if (callbacks.OH_AudioRenderer_OnInterruptEvent != nullptr) {
            InCallback inside(this);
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
    std::vector<uint8_t> wavSamples;
    int toneFrequency = kDefaultTone;
};

}  // namespace

struct OH_AudioCapturerStruct : PacedStream {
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
            const size_t take = std::min(bytes.size(), source.wavSamples.size() - std::min(read, source.wavSamples.size()));
            std::copy_n(source.wavSamples.begin() + static_cast<long>(read), take, bytes.begin());
            read += take;
        } else {
            for (size_t at = 0; at + 1 < bytes.size(); at += 2 * static_cast<size_t>(m_channels)) {
                const double phase = 2.0 * M_PI * source.toneFrequency * static_cast<double>(frame++) / m_rate;
                const auto sample = static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(phase)));
                for (int channel = 0; channel < m_channels; ++channel) {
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
    size_t read = 0;
    uint64_t frame = 0;
};

namespace {

// Live streams, newest last. Never destroyed: pacing threads may outlive
// static destruction order.
struct Registry {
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
    for (auto it = streams.rbegin(); it != streams.rend(); ++it) {
        if (!started || (*it)->Started()) {
            return *it;
        }
    }
    return nullptr;
}

template <class T>
std::shared_ptr<T> NewestStream(std::vector<std::shared_ptr<T>> Registry::*list, bool started)
{
    Registry& registry = Streams();
    std::lock_guard<std::mutex> lock(registry.mutex);
    return Newest(registry.*list, started);
}

template <class T>
OH_AudioStream_Result ReleaseStream(std::vector<std::shared_ptr<T>> Registry::*list, T* stream)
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
    owned->Stop();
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
    if (g_generationFails) {
        return AUDIOSTREAM_ERROR_SYSTEM;
    }
    auto made = std::make_shared<OH_AudioRendererStruct>(*builder);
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
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto made = std::make_shared<OH_AudioCapturerStruct>(*builder, registry.source);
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
    return renderer != nullptr ? AUDIOSTREAM_SUCCESS : AUDIOSTREAM_ERROR_INVALID_PARAM;
}

OH_AudioStream_Result OH_AudioRenderer_Release(OH_AudioRenderer* renderer)
{
    ReportOwnCallback(renderer, "OH_AudioRenderer_Release");
    return ReleaseStream(&Registry::renderers, renderer);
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
    g_onDemand = onDemand;
}

void SetRendererGenerationFails(bool fails)
{
    g_generationFails = fails;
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

std::vector<uint8_t> PullRenderer(int32_t length)
{
    const auto renderer = NewestStream(&Registry::renderers, true);
    return renderer && length > 0 ? renderer->Pull(static_cast<size_t>(length)) : std::vector<uint8_t>();
}

bool InjectRendererError(OH_AudioStream_Result error)
{
    const auto renderer = NewestStream(&Registry::renderers, false);
    if (renderer) {
        renderer->Error(error);
    }
    return renderer != nullptr;
}

bool InjectRendererInterrupt(OH_AudioInterrupt_ForceType type, OH_AudioInterrupt_Hint hint)
{
    const auto renderer = NewestStream(&Registry::renderers, false);
    if (renderer) {
        renderer->Interrupt(type, hint);
    }
    return renderer != nullptr;
}

bool SetCapturerWav(const std::string& path)
{
    std::vector<uint8_t> samples;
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
    registry.source.wavSamples.clear();
    registry.source.toneFrequency = frequency;
}

bool PushCapturerBlock()
{
    const auto capturer = NewestStream(&Registry::capturers, true);
    if (capturer) {
        capturer->Block();
    }
    return capturer != nullptr;
}

}  // namespace OhosHost
