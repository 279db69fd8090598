// Element-by-element conversion between the packed PCM sample formats (codes
// 0 to 4 of FFmpeg's AVSampleFormat: u8, s16, s32, float, double) for the
// audio resampler. Only equal channel counts on both sides are supported.
#pragma once

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace kvresample {

struct AVAudioConvert
{
    int in_channels;
    int out_channels;
    AVSampleFormat in_fmt;
    AVSampleFormat out_fmt;
};

// Null when the channel counts differ or a format is not one of codes 0 to 4.
// `matrix` and `flags` are accepted for the call shape and not used.
AVAudioConvert* av_audio_convert_alloc(AVSampleFormat out_fmt, int out_channels,
                                       AVSampleFormat in_fmt, int in_channels,
                                       const float* matrix, int flags);
void av_audio_convert_free(AVAudioConvert* ctx);

// Converts `len` samples of each channel; channel ch is read from in[ch] every
// in_stride[ch] bytes and written to out[ch] every out_stride[ch] bytes
// (a null out[ch] skips the channel). 8-bit samples are offset by 128; float
// and double are scaled by 2^7, 2^15 or 2^31, rounded and saturated when they
// become integers. Returns 0, or -1 for a pair it does not convert.
int av_audio_convert(AVAudioConvert* ctx, void* const out[6], const int out_stride[6],
                     const void* const in[6], const int in_stride[6], int len);

// 1, 2, 4, 4, 8 for codes 0 to 4 and their planar forms 5 to 9; 0 otherwise.
int av_get_bytes_per_sample(AVSampleFormat fmt);

} // namespace kvresample
