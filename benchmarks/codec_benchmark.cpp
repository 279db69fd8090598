// Codec adapters next to the FFmpeg libraries doing the same work in
// process: H.264 decoding of 750 access units of 1280x720 video (with
// B-frames) into I420 and into RGB565 (libavcodec, and libswscale for the
// colours), and resampling 16 kHz mono to 48 kHz stereo in 20-ms packets
// (libswresample).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstring>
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

// video_codec_type 3 gives I420, 1 RGB565; the count of pictures.
int64_t DecodeOurs(int videoCodecType)
{
    const AvcStream& clip = Clip();
    IUniVideoDecoder* decoder = CreateUniH264Decode(videoCodecType);
    int width = 0;
    int height = 0;
    std::vector<uint8_t> record = clip.record;
    decoder->SetAVG(record.data(), static_cast<DWORD>(record.size()), width, height);
    int64_t pictures = 0;
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    for (const auto& unit : clip.units) {
        if (decoder->DecodeFrame(const_cast<LPBYTE>(unit.data.data()), static_cast<DWORD>(unit.data.size()), unit.key,
                                 out, outLen, width, height) == RV_OK) {
            ++pictures;
        }
    }
    while (decoder->FlushFrame(out, outLen, width, height) == RV_OK) {
        ++pictures;
    }
    DestroyUniH264Decode(decoder);
    return pictures;
}

// libavcodec on the same units (FLV form, the record as extradata), each
// picture converted by libswscale when `format` is not I420.
int64_t DecodeReference(AVPixelFormat format)
{
    const AvcStream& clip = Clip();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->thread_count = 1;
    context->extradata = static_cast<uint8_t*>(av_mallocz(clip.record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    memcpy(context->extradata, clip.record.data(), clip.record.size());
    context->extradata_size = static_cast<int>(clip.record.size());
    avcodec_open2(context, codec, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scale = nullptr;
    std::vector<uint8_t> rgb;
    int64_t pictures = 0;
    auto receive = [&] {
        while (avcodec_receive_frame(context, frame) == 0) {
            ++pictures;
            if (format == AV_PIX_FMT_YUV420P) {
                continue;
            }
            scale = sws_getCachedContext(scale, frame->width, frame->height, AV_PIX_FMT_YUV420P, frame->width,
                                         frame->height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
            rgb.resize(static_cast<size_t>(frame->width) * frame->height * 2);
            uint8_t* planes[4] = {rgb.data(), nullptr, nullptr, nullptr};
            int strides[4] = {frame->width * 2, 0, 0, 0};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
        }
    };
    for (const auto& unit : clip.units) {
        av_new_packet(packet, static_cast<int>(unit.data.size()));
        memcpy(packet->data, unit.data.data(), unit.data.size());
        avcodec_send_packet(context, packet);
        av_packet_unref(packet);
        receive();
    }
    avcodec_send_packet(context, nullptr);
    receive();
    sws_freeContext(scale);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return pictures;
}

void BM_H264Decode(benchmark::State& state)
{
    const bool rgb565 = state.range(0) == 1;
    int64_t pictures = 0;
    int64_t refPictures = 0;
    RunSideBySide(
        state, [&] { pictures = DecodeOurs(rgb565 ? 1 : 3); },
        [&] { refPictures = DecodeReference(rgb565 ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_YUV420P); });
    state.SetLabel(rgb565 ? "RGB565" : "I420");
    state.counters["units"] = static_cast<double>(Clip().units.size());
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["ref_pictures"] = static_cast<double>(refPictures);
}
BENCHMARK(BM_H264Decode)->Arg(3)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

constexpr int kPacket = 320;  // 20 ms of 16 kHz mono

const std::vector<int16_t>& Voice()
{
    // Ten seconds of a 440 Hz tone.
    static const std::vector<int16_t> pcm = [] {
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
    std::vector<int16_t> pcm = Voice();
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

void ResampleReference()
{
    const std::vector<int16_t>& pcm = Voice();
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 48000, &mono, AV_SAMPLE_FMT_S16, 16000, 0, nullptr);
    swr_init(swr);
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
    RunSideBySide(state, ResampleOurs, ResampleReference);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Voice().size()));
}
BENCHMARK(BM_AudioResample)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
