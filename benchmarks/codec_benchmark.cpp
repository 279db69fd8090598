// Codec adapters next to the FFmpeg libraries doing the same work in
// process: H.264 decoding of 750 access units of 1280x720 video (with
// B-frames) into I420 and into RGB565 (libavcodec, and libswscale for the
// colours), and resampling 16 kHz mono to 48 kHz stereo in 20-ms packets
// (libswresample). The media are made before the timing; both sides work on
// the calling thread alone and are timed on its CPU clock.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/types.h"
#include "benchmarks/bench_media.h"
#include "benchmarks/side_by_side.h"
#include "media/codec/audio_resample.h"
#include "media/codec/uni_video_decoder.h"
#include "tests/media/codec_media.h"

namespace {

constexpr size_t kUnits = 750;

// Reads the FLV on the first call and keeps its first 750 units: at 25 frames a second that is 30
// of the clip's 120 seconds. A shorter stream is kept whole.
const AvcStream& Clip()
{
    static const AvcStream clip = [] {
        AvcStream stream = ReadAvcStream(GetBenchMedia().flv);
        if (stream.units.size() > kUnits) {
            stream.units.resize(kUnits);
        }
        return stream;
    }();
    return clip;
}

// Our adapter: video_codec_type 3 gives I420, 1 RGB565.
class OursDecoder
{
public:
    explicit OursDecoder(int videoCodecType) : m_decoder(CreateUniH264Decode(videoCodecType))
    {
        // The shared clip is const, so the record is copied to get a writable pointer. The width
        // and height are not used afterwards.
        std::vector<uint8_t> record = Clip().record;
        int width = 0;
        int height = 0;
        m_decoder->SetAVG(record.data(), static_cast<DWORD>(record.size()), width, height);
    }
    ~OursDecoder() { DestroyUniH264Decode(m_decoder); }
    // The class owns a raw decoder pointer; a copy would destroy the same decoder twice.
    OursDecoder(const OursDecoder&) = delete;
    OursDecoder& operator=(const OursDecoder&) = delete;

    void Decode(const AvcStream::AccessUnit& unit)
    {
        // A call may yield no picture, since B-frames make a decoder hold pictures back for
        // reordering; these are counted in Flush.
        if (m_decoder->DecodeFrame(const_cast<LPBYTE>(unit.data.data()), static_cast<DWORD>(unit.data.size()),
                                   unit.key, m_out, m_outLen, m_width, m_height) == RV_OK) {
            ++m_pictures;
        }
    }
    void Flush()
    {
        while (m_decoder->FlushFrame(m_out, m_outLen, m_width, m_height) == RV_OK) {
            ++m_pictures;
        }
    }
    int64_t Pictures() const { return m_pictures; }

private:
    IUniVideoDecoder* m_decoder;
    LPBYTE m_out = nullptr;
    DWORD m_outLen = 0;
    int m_width = 0;
    int m_height = 0;
    int64_t m_pictures = 0;
};

// libavcodec on the same units (FLV form, the record as extradata), each
// picture converted by libswscale when `format` is not I420.
class ReferenceDecoder
{
public:
    explicit ReferenceDecoder(AVPixelFormat format) : m_format(format)
    {
        const AvcStream& clip = Clip();
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = avcodec_alloc_context3(codec);
        // One thread keeps the decoding on the caller, whose CPU clock is what gets read; work on
        // other threads would be missed.
        m_context->thread_count = 1;
        // libavcodec wants zeroed padding after the extradata because its bit readers may run past
        // the end. The buffer must come from the av_malloc family, as avcodec_free_context frees
        // it, and must be set before avcodec_open2.
        m_context->extradata = static_cast<uint8_t*>(av_mallocz(clip.record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        memcpy(m_context->extradata, clip.record.data(), clip.record.size());
        m_context->extradata_size = static_cast<int>(clip.record.size());
        avcodec_open2(m_context, codec, nullptr);
    }
    ~ReferenceDecoder()
    {
        // The scaler is still null here when the format is I420; sws_freeContext accepts that.
        sws_freeContext(m_scale);
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    ReferenceDecoder(const ReferenceDecoder&) = delete;
    ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

    void Decode(const AvcStream::AccessUnit& unit)
    {
        av_new_packet(m_packet, static_cast<int>(unit.data.size()));
        memcpy(m_packet->data, unit.data.data(), unit.data.size());
        avcodec_send_packet(m_context, m_packet);
        // The decoder holds its own reference to the data after a successful send, so the packet
        // can be released and reused for the next unit.
        av_packet_unref(m_packet);
        Receive();
    }
    void Flush()
    {
        // A null packet starts draining: the decoder gives out the pictures it held back. It takes
        // no further units after this, so Flush comes last.
        avcodec_send_packet(m_context, nullptr);
        Receive();
    }
    int64_t Pictures() const { return m_pictures; }

private:
    void Receive()
    {
        // Runs until the decoder wants more input or is drained, so one unit may give no picture
        // or several. Emptying it here leaves room for the next send.
        while (avcodec_receive_frame(m_context, m_frame) == 0) {
            ++m_pictures;
            if (m_format == AV_PIX_FMT_YUV420P) {
                continue;
            }
            // Returns the same context while size and formats stay the same, and otherwise frees
            // it and makes another, so the result must be stored back.
            m_scale = sws_getCachedContext(m_scale, m_frame->width, m_frame->height, AV_PIX_FMT_YUV420P,
                                           m_frame->width, m_frame->height, m_format, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr);
            // RGB565 takes two bytes a pixel: 1280x720 needs 1,843,200 bytes, in rows of 2,560.
            // The cast makes the product size_t before it can overflow an int.
            m_rgb.resize(static_cast<size_t>(m_frame->width) * m_frame->height * 2);
            uint8_t* planes[4] = {m_rgb.data(), nullptr, nullptr, nullptr};
            int strides[4] = {m_frame->width * 2, 0, 0, 0};
            sws_scale(m_scale, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
        }
    }

    AVPixelFormat m_format;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = av_frame_alloc();
    AVPacket* m_packet = av_packet_alloc();
    SwsContext* m_scale = nullptr;
    std::vector<uint8_t> m_rgb;
    int64_t m_pictures = 0;
};

// Both decoders work through the clip in lockstep, each access unit timed
// on the thread's CPU clock for each side, in alternating order, so that
// what the machine's other load does to caches and clocks falls on both
// within milliseconds. One iteration is one pass over the clip.
void BM_H264Decode(benchmark::State& state)
{
    // The argument is 3 for I420 or 1 for RGB565, the same numbers OursDecoder takes.
    const bool rgb565 = state.range(0) == 1;
    // Fetched before the loop, so that making and reading the media stays out of the timings.
    const AvcStream& clip = Clip();
    std::vector<double> oursTimes;
    std::vector<double> refTimes;
    int64_t pictures = 0;
    int64_t refPictures = 0;
    for (auto _ : state) {
        double ours = 0;
        double reference = 0;
        // Adds the CPU time of one piece of work to a side's total, so a pass is the sum of many
        // short slices.
        auto timed = [](double& total, auto work) {
            const double start = ThreadCpuSeconds();
            work();
            total += ThreadCpuSeconds() - start;
        };
        std::unique_ptr<OursDecoder> oursDecoder;
        std::unique_ptr<ReferenceDecoder> refDecoder;
        // Setup counts as part of the pass for both sides, as do the flush and the teardown below.
        timed(ours, [&] { oursDecoder.reset(new OursDecoder(rgb565 ? 1 : 3)); });
        timed(reference, [&] {
            refDecoder.reset(new ReferenceDecoder(rgb565 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_YUV420P));
        });
        for (size_t i = 0; i < clip.units.size(); ++i) {
            const AvcStream::AccessUnit& unit = clip.units[i];
            // Even units run ours first and odd units the reference, so neither side regularly
            // finds caches warmed by the other.
            if (i % 2 == 0) {
                timed(ours, [&] { oursDecoder->Decode(unit); });
                timed(reference, [&] { refDecoder->Decode(unit); });
            } else {
                timed(reference, [&] { refDecoder->Decode(unit); });
                timed(ours, [&] { oursDecoder->Decode(unit); });
            }
        }
        timed(ours, [&] { oursDecoder->Flush(); });
        timed(reference, [&] { refDecoder->Flush(); });
        // Read before the resets below, which destroy the decoders and their counts.
        pictures = oursDecoder->Pictures();
        refPictures = refDecoder->Pictures();
        timed(ours, [&] { oursDecoder.reset(); });
        timed(reference, [&] { refDecoder.reset(); });
        oursTimes.push_back(ours);
        refTimes.push_back(reference);
        // The benchmark's reported time is ours alone; the reference's goes into ReportMedians.
        state.SetIterationTime(ours);
    }
    ReportMedians(state, oursTimes, refTimes);
    state.SetLabel(rgb565 ? "RGB565" : "I420");
    state.counters["units"] = static_cast<double>(clip.units.size());
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["ref_pictures"] = static_cast<double>(refPictures);
}
// Five passes: one decodes for a few seconds.
BENCHMARK(BM_H264Decode)->Arg(3)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int kPacket = 320;  // 20 ms of 16 kHz mono

const std::vector<int16_t>& Voice()
{
    // Ten seconds of a 440 Hz tone.
    static const std::vector<int16_t> pcm = [] {
        // 160000 samples at 16000 a second make the ten seconds. The peak of 8000 stays well
        // inside the int16_t range.
        std::vector<int16_t> samples(160000);
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = static_cast<int16_t>(8000 * __builtin_sin(2 * 3.14159265358979 * 440 * i / 16000.0));
        }
        return samples;
    }();
    return pcm;
}

void ResampleOurs()
{
    // ReSample is passed a non-const pointer, so it works on a copy and the shared tone stays as
    // it was.
    std::vector<int16_t> pcm = Voice();
    IAudioResample* resample = CreateAudioResample();
    // Output format first, then input: channels, bits, rate.
    resample->Init(2, 16, 48000, 1, 16, 16000);
    // Whole packets only: 160000 samples give exactly 500 of 320. With another length, a shorter
    // tail would be skipped.
    for (size_t pos = 0; pos + kPacket <= pcm.size(); pos += kPacket) {
        unsigned char* out = nullptr;
        int outLen = 0;
        // The length is in bytes: 320 samples of two bytes are 640.
        resample->ReSample(reinterpret_cast<unsigned char*>(&pcm[pos]), kPacket * 2, out, outLen);
        benchmark::DoNotOptimize(out);
    }
    DestoryAudioResample(resample);
}

void ResampleReference()
{
    const std::vector<int16_t>& pcm = Voice();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &mono, AV_SAMPLE_FMT_S16, 16000, 0, nullptr);
    swr_init(swr);
    // Tripling the rate turns 320 samples into about 960 per channel; there is room for 1280,
    // times two for the interleaved stereo. swr_convert counts samples per channel, so it is told
    // 1280, not 2560.
    std::vector<int16_t> out(4 * kPacket * 2);
    for (size_t pos = 0; pos + kPacket <= pcm.size(); pos += kPacket) {
        uint8_t* outPlanes[1] = {reinterpret_cast<uint8_t*>(out.data())};
        const uint8_t* inPlanes[1] = {reinterpret_cast<const uint8_t*>(&pcm[pos])};
        benchmark::DoNotOptimize(swr_convert(swr, outPlanes, 4 * kPacket, inPlanes, kPacket));
    }
    swr_free(&swr);
}

void BM_AudioResample(benchmark::State& state)
{
    // Builds the tone now, so that the first timed run does not pay for it.
    Voice();
    RunSideBySide(state, ResampleOurs, ResampleReference, SideBySideClock::kThreadCpu);
    // Items are input samples, 160000 per iteration, not the resampled output.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Voice().size()));
}
BENCHMARK(BM_AudioResample)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
