// Codec adapters next to ffmpeg doing the same work: H.264 decoding of a
// 640x360 clip into I420, RGB24 and RGB565 (frames per second), and audio
// resampling of 20-ms packets (input samples per second). The ffmpeg rows
// run the ffmpeg program single-threaded over the same input, process start
// included, so they read as an upper bound of its cost.
#include <benchmark/benchmark.h>

#include "base/types.h"
#include "media/codec/audio_resample.h"
#include "media/codec/uni_video_decoder.h"
#include "tests/media/codec_media.h"
#include "tests/support/media_tool.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kClipFrames = 100;

struct Media
{
    TempFolder dir;
    AvcStream clip;
    std::string clipPath;
    std::string pcmPath; // 10 s of 16000 Hz mono s16le
    std::vector<int16_t> pcm;
};

const Media& GetMedia()
{
    static Media* media = [] {
        auto* m = new Media;
        m->clipPath = m->dir / "clip.flv";
        Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-frames:v",
                           std::to_string(kClipFrames), "-c:v", "libx264", "-preset", "veryfast", "-bf", "0",
                           m->clipPath});
        m->clip = ReadAvcStream(m->clipPath);
        m->pcmPath = m->dir / "voice.raw";
        Ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=10", "-f", "s16le",
                           m->pcmPath});
        const std::string bytes = ReadWholeFile(m->pcmPath);
        m->pcm.resize(bytes.size() / 2);
        memcpy(m->pcm.data(), bytes.data(), m->pcm.size() * 2);
        return m;
    }();
    return *media;
}

void RunFfmpeg(benchmark::State& state, const std::vector<std::string>& args, int64_t items)
{
    for (auto _ : state) {
        if (!Ffmpeg(args)) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// video_codec_type: 3 I420, 0 RGB24, 1 RGB565
void BM_UniH264Decode(benchmark::State& state)
{
    AvcStream clip = GetMedia().clip;
    if (clip.units.size() != kClipFrames) {
        state.SkipWithError("no clip");
        return;
    }
    for (auto _ : state) {
        IUniVideoDecoder* decoder = CreateUniH264Decode(static_cast<int>(state.range(0)));
        int width = 0;
        int height = 0;
        decoder->SetAVG(clip.record.data(), static_cast<DWORD>(clip.record.size()), width, height);
        for (auto& unit : clip.units) {
            LPBYTE out = nullptr;
            DWORD outLen = 0;
            decoder->DecodeFrame(unit.data.data(), static_cast<DWORD>(unit.data.size()), unit.key, out, outLen, width,
                                 height);
            benchmark::DoNotOptimize(out);
        }
        DestroyUniH264Decode(decoder);
    }
    state.SetItemsProcessed(state.iterations() * kClipFrames);
}
BENCHMARK(BM_UniH264Decode)->Arg(3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FfmpegH264Decode(benchmark::State& state)
{
    static const char* const kFormats[] = {"yuv420p", "rgb24", "rgb565le"};
    RunFfmpeg(state,
              {"-threads", "1", "-i", GetMedia().clipPath, "-pix_fmt", kFormats[state.range(0)], "-f", "null", "-"},
              kClipFrames);
}
BENCHMARK(BM_FfmpegH264Decode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16000 Hz mono to 48000 Hz stereo in packets of 320 samples.
void BM_AudioResample(benchmark::State& state)
{
    std::vector<int16_t> pcm = GetMedia().pcm;
    constexpr int kPacket = 320;
    for (auto _ : state) {
        IAudioResample* resample = CreateAudioResample();
        resample->Init(2, 16, 48000, 1, 16, 16000);
        for (size_t pos = 0; pos + kPacket <= pcm.size(); pos += kPacket) {
            unsigned char* out = nullptr;
            int outLen = 0;
            resample->ReSample(reinterpret_cast<unsigned char*>(&pcm[pos]), kPacket * 2, out, outLen);
            benchmark::DoNotOptimize(out);
        }
        DestoryAudioResample(resample);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pcm.size()));
}
BENCHMARK(BM_AudioResample)->Unit(benchmark::kMillisecond);

void BM_FfmpegAudioResample(benchmark::State& state)
{
    const Media& media = GetMedia();
    RunFfmpeg(state,
              {"-f", "s16le", "-ar", "16000", "-ac", "1", "-i", media.pcmPath, "-af", "aresample=48000", "-ac", "2",
               "-f", "null", "-"},
              static_cast<int64_t>(media.pcm.size()));
}
BENCHMARK(BM_FfmpegAudioResample)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
