/*
 * Converts samples between unsigned 8-bit, signed 16-bit and 32-bit, float and double, with a
 * separate stride for each channel. av_audio_convert chooses a route by the input format: integers
 * pass through an int32 and floating-point values through a double, so a format needs a load and a
 * store, not a routine for each pair. Channels are never mixed, and av_audio_convert_alloc accepts
 * only packed formats with equal channel counts.
 */
#include "media/codec/sample_format_converter.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kvresample {

namespace {

bool IsPackedFormat(AVSampleFormat fmt)
{
    // Relies on the packed formats being consecutive in the libavutil enum, with the planar ones
    // after them and the invalid value below.
    return fmt >= AV_SAMPLE_FMT_U8 && fmt <= AV_SAMPLE_FMT_DBL;
}

bool IsFloatFormat(AVSampleFormat fmt)
{
    return fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_DBL;
}

template <typename T>
T Load(const uint8_t* p)
{
    T v;
    // Copying bytes allows p to have any alignment.
    memcpy(&v, p, sizeof(v));
    return v;
}

template <typename T>
void Store(uint8_t* p, T v)
{
    memcpy(p, &v, sizeof(v));
}

// Integer samples travel as a 32-bit value with the sample in its top bits,
// so every integer pair is the shift the narrower format implies.
int32_t LoadInteger(AVSampleFormat fmt, const uint8_t* p)
{
    switch (fmt) {
    case AV_SAMPLE_FMT_U8:
        // Unsigned 8-bit silence is 0x80, so the offset is removed first: 0x80 gives 0 and 0x00
        // gives the lowest int32. The shift is done unsigned because the difference can be
        // negative.
        return static_cast<int32_t>(static_cast<uint32_t>(*p - 0x80) << 24);
    case AV_SAMPLE_FMT_S16:
        return static_cast<int32_t>(static_cast<uint32_t>(Load<int16_t>(p)) << 16);
    // Stands for S32: floating-point input is routed to LoadFloat, and planar formats are refused
    // at allocation.
    default:
        return Load<int32_t>(p);
    }
}

double LoadFloat(AVSampleFormat fmt, const uint8_t* p)
{
    return fmt == AV_SAMPLE_FMT_FLT ? Load<float>(p) : Load<double>(p);
}

// Narrowing keeps the top bits and drops the rest without rounding. The s16 sample 0x1234 travels
// as 0x12340000 and is stored in 8 bits as 0x12 + 0x80 = 0x92.
void StoreInteger(AVSampleFormat fmt, uint8_t* p, int32_t v)
{
    switch (fmt) {
    case AV_SAMPLE_FMT_U8:
        *p = static_cast<uint8_t>((v >> 24) + 0x80);
        break;
    case AV_SAMPLE_FMT_S16:
        Store<int16_t>(p, static_cast<int16_t>(v >> 16));
        break;
    case AV_SAMPLE_FMT_S32:
        Store<int32_t>(p, v);
        break;
    case AV_SAMPLE_FMT_FLT:
        // Dividing by 2^31 maps full scale to 1.0, whatever the source width: an s16 sample of
        // 16384 becomes 0.5.
        Store<float>(p, static_cast<float>(v * (1.0 / 2147483648.0)));
        break;
    default:
        Store<double>(p, v * (1.0 / 2147483648.0));
        break;
    }
}

template <typename T>
T Saturate(long long v)
{
    if (v < std::numeric_limits<T>::min()) {
        return std::numeric_limits<T>::min();
    }
    if (v > std::numeric_limits<T>::max()) {
        return std::numeric_limits<T>::max();
    }
    return static_cast<T>(v);
}

// Rounds to the nearest integer, then saturates, because +1.0 lands one past the top: 1.0 gives
// 32768 for s16 and is stored as 32767, and 256 for 8 bits, stored as 255.
void StoreFloat(AVSampleFormat fmt, uint8_t* p, double v)
{
    switch (fmt) {
    case AV_SAMPLE_FMT_U8:
        *p = static_cast<uint8_t>(Saturate<uint8_t>(std::llrint(v * 128.0) + 0x80));
        break;
    case AV_SAMPLE_FMT_S16:
        Store<int16_t>(p, Saturate<int16_t>(std::llrint(v * 32768.0)));
        break;
    case AV_SAMPLE_FMT_S32:
        Store<int32_t>(p, Saturate<int32_t>(std::llrint(v * 2147483648.0)));
        break;
    case AV_SAMPLE_FMT_FLT:
        Store<float>(p, static_cast<float>(v));
        break;
    default:
        Store<double>(p, v);
        break;
    }
}

} // namespace

AVAudioConvert* av_audio_convert_alloc(AVSampleFormat out_fmt, int out_channels,
                                       AVSampleFormat in_fmt, int in_channels,
                                       const float* /*matrix*/, int /*flags*/)
{
    if (in_channels != out_channels || !IsPackedFormat(in_fmt) || !IsPackedFormat(out_fmt)) {
        return nullptr;
    }
    return new AVAudioConvert{in_channels, out_channels, in_fmt, out_fmt};
}

void av_audio_convert_free(AVAudioConvert* ctx)
{
    delete ctx;
}

int av_audio_convert(AVAudioConvert* ctx, void* const out[6], const int out_stride[6],
                     const void* const in[6], const int in_stride[6], int len)
{
    // The pointer and stride arrays have six entries, which limits the channel count.
    if (!ctx || ctx->out_channels > 6) {
        return -1;
    }
    const bool floatInput = IsFloatFormat(ctx->in_fmt);
    for (int ch = 0; ch < ctx->out_channels; ++ch) {
        // A null output pointer skips that channel.
        if (!out[ch]) {
            continue;
        }
        const uint8_t* pi = static_cast<const uint8_t*>(in[ch]);
        uint8_t* po = static_cast<uint8_t*>(out[ch]);
        // Strides are in bytes, so a channel may be contiguous or spaced out between others.
        for (int i = 0; i < len; ++i, pi += in_stride[ch], po += out_stride[ch]) {
            if (floatInput) {
                StoreFloat(ctx->out_fmt, po, LoadFloat(ctx->in_fmt, pi));
            } else {
                StoreInteger(ctx->out_fmt, po, LoadInteger(ctx->in_fmt, pi));
            }
        }
    }
    return 0;
}

int av_get_bytes_per_sample(AVSampleFormat fmt)
{
    switch (fmt) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
        return 1;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
        return 2;
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP:
        return 4;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
        return 8;
    // Unknown formats yield 0, and planar ones the same size as their packed form.
    default:
        return 0;
    }
}

} // namespace kvresample
