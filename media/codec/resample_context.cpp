/*
 * Resamples interleaved audio by splitting it into s16 channels, filtering each one and joining
 * the results. audio_resample converts the input to s16 if needed, mixes down or deinterleaves it
 * behind the samples kept in temp, runs av_resample per filtered channel, then mixes up or
 * interleaves and converts to the output format. The channels share one filter position, which the
 * last pass alone advances. Because that position and temp persist between calls, a context serves
 * a single stream, from av_audio_resample_init to audio_resample_close.
 */
#include "media/codec/resample_context.h"

extern "C" {
#include <libavutil/common.h>
}

#include <algorithm>
#include <cstring>
#include <limits>

namespace kvresample {

namespace {

// Bit (output channels - 1) is set for each output count an input count maps to.
constexpr uint8_t kSupportedResampling[kMaxResampleChannels] = {
    0x03, // 1 -> 1, 2
    0x23, // 2 -> 1, 2, 6
    0x04, // 3 -> 3
    0x08, // 4 -> 4
    0x10, // 5 -> 5
    0x22, // 6 -> 2, 6
    0x40, // 7 -> 7
    0x80, // 8 -> 8
};

void StereoToMono(int16_t* output, const int16_t* input, int n)
{
    for (int i = 0; i < n; ++i, input += 2) {
        // The sum is an int, so two samples of 32767 do not overflow. The shift rounds down: -3
        // and 0 give -2.
        output[i] = static_cast<int16_t>((input[0] + input[1]) >> 1);
    }
}

void MonoToStereo(int16_t* output, const int16_t* input, int n)
{
    for (int i = 0; i < n; ++i) {
        *output++ = input[i];
        *output++ = input[i];
    }
}

// 5.1 input order: front-left, front-right, centre, low-frequency, rear-left, rear-right.
void SurroundToStereo(int16_t* const output[], const int16_t* input, int channels, int samples)
{
    for (int i = 0; i < samples; ++i, input += channels) {
        const int fl = input[0];
        const int fr = input[1];
        const int c = input[2];
        const int rl = input[4];
        const int rr = input[5];
        // Input slot 3, the low-frequency channel, is left out of the mix. The weights add up to
        // more than 1, hence the clip: fl 20000, rl 10000 and c 20000 sum to 39000 and become
        // 32767.
        output[0][i] = av_clip_int16(static_cast<int>(fl + (0.5 * rl) + (0.7 * c)));
        output[1][i] = av_clip_int16(static_cast<int>(fr + (0.5 * rr) + (0.7 * c)));
    }
}

void Deinterleave(int16_t* const output[], const int16_t* input, int channels, int samples)
{
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < channels; ++j) {
            output[j][i] = *input++;
        }
    }
}

void Interleave(int16_t* output, int16_t* const input[], int channels, int samples)
{
    for (int i = 0; i < samples; ++i) {
        for (int j = 0; j < channels; ++j) {
            *output++ = input[j][i];
        }
    }
}

// Stereo to 5.1: left, centre, right, then silent surrounds and low frequency.
void StereoTo51(int16_t* output, const int16_t* left, const int16_t* right, int n)
{
    for (int i = 0; i < n; ++i) {
        const int16_t l = left[i];
        const int16_t r = right[i];
        *output++ = l;
        *output++ = static_cast<int16_t>((l / 2) + (r / 2));
        *output++ = r;
        *output++ = 0;
        *output++ = 0;
        *output++ = 0;
    }
}

// Converts `count` interleaved samples between a format and s16 (one channel
// in the converter's eyes, so the strides are the sample sizes).
bool ConvertSamples(AVAudioConvert* ctx, void* out, int out_size, const void* in, int in_size, int count)
{
    // Just entry 0 is filled, which suffices because these converters are allocated with one
    // channel.
    void* const obuf[6] = {out};
    const void* const ibuf[6] = {in};
    const int ostride[6] = {out_size};
    const int istride[6] = {in_size};
    return av_audio_convert(ctx, obuf, ostride, ibuf, istride, count) >= 0;
}

} // namespace

ReSampleContext* av_audio_resample_init(int output_channels, int input_channels, int output_rate,
                                        int input_rate, AVSampleFormat sample_fmt_out,
                                        AVSampleFormat sample_fmt_in, int filter_length,
                                        int log2_phase_count, int linear, double cutoff)
{
    // The range tests come first because they guard the table index and the shift. For 2 in and 6
    // out, 0x23 & 0x20 is non-zero and passes; for 6 in and 1 out, 0x22 & 0x01 is zero and fails.
    if (input_channels < 1 || input_channels > kMaxResampleChannels || output_channels < 1
        || output_channels > kMaxResampleChannels
        || !(kSupportedResampling[input_channels - 1] & (1 << (output_channels - 1)))) {
        return nullptr;
    }
    auto* s = new ReSampleContext;
    s->ratio = static_cast<float>(output_rate) / static_cast<float>(input_rate);
    s->input_channels = input_channels;
    s->output_channels = output_channels;
    // Down-mixing happens before the filter and up-mixing after it, so the smaller count is
    // enough: 6 to 2 and 2 to 6 both take two passes.
    s->filter_channels = std::min(input_channels, output_channels);
    s->sample_fmt[0] = sample_fmt_in;
    s->sample_fmt[1] = sample_fmt_out;
    s->sample_size[0] = kvresample::av_get_bytes_per_sample(sample_fmt_in);
    s->sample_size[1] = kvresample::av_get_bytes_per_sample(sample_fmt_out);

    bool ok = true;
    if (sample_fmt_in != AV_SAMPLE_FMT_S16) {
        // One channel is declared whatever the real count, as interleaved samples are converted as
        // a single run. A planar format is refused by the allocator, which makes this function
        // return null.
        s->convert_ctx[0] = av_audio_convert_alloc(AV_SAMPLE_FMT_S16, 1, sample_fmt_in, 1, nullptr, 0);
        ok = s->convert_ctx[0] != nullptr;
    }
    if (ok && sample_fmt_out != AV_SAMPLE_FMT_S16) {
        s->convert_ctx[1] = av_audio_convert_alloc(sample_fmt_out, 1, AV_SAMPLE_FMT_S16, 1, nullptr, 0);
        ok = s->convert_ctx[1] != nullptr;
    }
    if (ok) {
        s->resample_context = av_resample_init(output_rate, input_rate, filter_length, log2_phase_count,
                                               linear, cutoff);
        ok = s->resample_context != nullptr;
    }
    if (!ok) {
        // Works on a half-built context, since members not yet created are still null.
        audio_resample_close(s);
        return nullptr;
    }
    return s;
}

int audio_resample_output_room(const ReSampleContext* s, int nb_samples)
{
    // Twice the expected count and a little more, so rounding never runs short.
    const float room = static_cast<float>(2LL * s->output_channels * nb_samples) * s->ratio + 16;
    // Limiting the float first keeps the cast in range, and the cap of about 2^27 can still be
    // multiplied by 8 channels within an int. For 1024 stereo frames from 44100 to 48000 the
    // result is 2 * 2 * 1024 * 1.0884 + 16 = 4474, against about 1115 frames expected.
    return static_cast<int>(std::min(room, static_cast<float>(std::numeric_limits<int>::max() / 16)));
}

int audio_resample(ReSampleContext* s, void* output, const void* input, int nb_samples)
{
    if (nb_samples < 0) {
        return 0;
    }
    const int16_t* in16 = static_cast<const int16_t*>(input);
    if (s->convert_ctx[0]) {
        // Counts single samples, not frames: 1024 stereo frames are 2048. A failed conversion
        // returns before temp or the filter position has changed.
        const int count = nb_samples * s->input_channels;
        s->buffer[0].resize(count);
        if (!ConvertSamples(s->convert_ctx[0], s->buffer[0].data(), 2, input, s->sample_size[0], count)) {
            return 0;
        }
        in16 = s->buffer[0].data();
    }
    const int lenout = audio_resample_output_room(s, nb_samples);
    int16_t* out16 = static_cast<int16_t*>(output);
    if (s->convert_ctx[1]) {
        // With an output converter, the s16 result is staged here and output is written at the
        // very end.
        s->buffer[1].resize(static_cast<size_t>(lenout) * s->output_channels);
        out16 = s->buffer[1].data();
    }

    // Each filtered channel's input is what the last call left over followed by this call's samples.
    const int carried = static_cast<int>(s->temp[0].size());
    std::vector<int16_t> bufin[kMaxResampleChannels];
    int16_t* buftmp2[kMaxResampleChannels] = {};
    for (int i = 0; i < s->filter_channels; ++i) {
        bufin[i].resize(carried + nb_samples);
        std::copy(s->temp[i].begin(), s->temp[i].end(), bufin[i].begin());
        // New samples are written after the carried ones. With 16 carried and 1024 new, the array
        // holds 1040 and this points at element 16.
        buftmp2[i] = bufin[i].data() + carried;
    }
    std::vector<int16_t> bufout[kMaxResampleChannels];
    int16_t* buftmp3[kMaxResampleChannels] = {};
    auto useWorkOutputs = [&](int channels) {
        for (int i = 0; i < channels; ++i) {
            bufout[i].resize(lenout);
            buftmp3[i] = bufout[i].data();
        }
    };

    // Chooses where the filter reads and writes. A mono result is filtered straight into out16;
    // the other cases go to per-channel work arrays because they still have to be joined.
    if (s->input_channels == 2 && s->output_channels == 1) {
        buftmp3[0] = out16;
        StereoToMono(buftmp2[0], in16, nb_samples);
    } else if (s->output_channels >= 2 && s->input_channels == 1) {
        useWorkOutputs(1);
        std::copy(in16, in16 + nb_samples, buftmp2[0]);
    } else if (s->input_channels == 6 && s->output_channels == 2) {
        // Needs its own branch ahead of the general one, as 6 to 2 has fewer outputs than inputs.
        useWorkOutputs(2);
        SurroundToStereo(buftmp2, in16, s->input_channels, nb_samples);
    } else if (s->output_channels >= s->input_channels && s->input_channels >= 2) {
        useWorkOutputs(s->input_channels);
        Deinterleave(buftmp2, in16, s->input_channels, nb_samples);
    } else {
        // Among the pairs accepted by av_audio_resample_init, just 1 to 1 arrives here.
        buftmp3[0] = out16;
        std::copy(in16, in16 + nb_samples, buftmp2[0]);
    }

    const int total = carried + nb_samples;
    int nb_samples1 = 0;
    for (int i = 0; i < s->filter_channels; ++i) {
        int consumed = 0;
        // Advancing the shared position earlier would make the next channel start where this one
        // ended, and the channels would drift apart.
        const int is_last = i + 1 == s->filter_channels;
        nb_samples1 = av_resample(s->resample_context, buftmp3[i], bufin[i].data(), &consumed, total,
                                  lenout, is_last);
        // A tiny first input can be stepped over entirely; nothing is left to carry then.
        consumed = std::min(consumed, total);
        // The unread tail must go in front of the next packet, because the saved position is
        // relative to its first sample.
        s->temp[i].assign(bufin[i].begin() + consumed, bufin[i].end());
    }

    // No branch matches a mono result, which the filter has already placed in out16.
    if (s->output_channels == 2 && s->input_channels == 1) {
        MonoToStereo(out16, buftmp3[0], nb_samples1);
    } else if (s->output_channels == 6 && s->input_channels == 2) {
        StereoTo51(out16, buftmp3[0], buftmp3[1], nb_samples1);
    } else if ((s->output_channels == s->input_channels && s->input_channels >= 2)
               || (s->output_channels == 2 && s->input_channels == 6)) {
        Interleave(out16, buftmp3, s->output_channels, nb_samples1);
    }

    if (s->convert_ctx[1]
        && !ConvertSamples(s->convert_ctx[1], output, s->sample_size[1], out16, 2,
                           nb_samples1 * s->output_channels)) {
        return 0;
    }
    return nb_samples1;
}

// Accepts null and contexts whose members were partly created.
void audio_resample_close(ReSampleContext* s)
{
    if (!s) {
        return;
    }
    if (s->resample_context) {
        av_resample_close(s->resample_context);
    }
    av_audio_convert_free(s->convert_ctx[0]);
    av_audio_convert_free(s->convert_ctx[1]);
    delete s;
}

} // namespace kvresample
