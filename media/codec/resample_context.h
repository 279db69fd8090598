// Multi-channel audio resampling over the polyphase filter: channel mapping
// (mono/stereo/5.1 mixes), one filter pass per kept channel, and the input
// samples each pass left over carried into the next call so packets join.
#pragma once

#include "media/codec/resample_filter.h"
#include "media/codec/sample_format_converter.h"

#include <vector>

namespace kvresample {

constexpr int kMaxResampleChannels = 8;

struct ReSampleContext
{
    AVResampleContext* resample_context = nullptr;
    std::vector<int16_t> temp[kMaxResampleChannels]; // input carried over, per channel
    float ratio = 0;                                 // output rate / input rate
    int input_channels = 0;
    int output_channels = 0;
    int filter_channels = 0;                         // min(input, output)
    AVAudioConvert* convert_ctx[2] = {nullptr, nullptr};
    AVSampleFormat sample_fmt[2] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16}; // input, output
    int sample_size[2] = {2, 2};
    std::vector<int16_t> buffer[2];                  // s16 work copies for converted formats
};

// Null for more than 8 input channels or a channel pair it cannot map:
// 1 -> 1, 2; 2 -> 1, 2, 6; 6 -> 2, 6; 3, 4, 5, 7, 8 -> the same count.
ReSampleContext* av_audio_resample_init(int output_channels, int input_channels, int output_rate,
                                        int input_rate, AVSampleFormat sample_fmt_out,
                                        AVSampleFormat sample_fmt_in, int filter_length,
                                        int log2_phase_count, int linear, double cutoff);

// Room per channel that audio_resample may fill for `nb_samples` input frames.
int audio_resample_output_room(const ReSampleContext* s, int nb_samples);

// Resamples `nb_samples` interleaved input frames into `output`, which must hold
// audio_resample_output_room() frames of output_channels samples each. Returns
// the number of output frames.
int audio_resample(ReSampleContext* s, void* output, const void* input, int nb_samples);

void audio_resample_close(ReSampleContext* s);

} // namespace kvresample
