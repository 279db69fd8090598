// The I420 to RGB565 conversion, written once over vectors of kBytes bytes
// and compiled per instruction set (i420_to_rgb565.cpp, i420_to_rgb565_avx2.cpp).
// Everything here has internal linkage and calls builtins only, so that no
// copy built for a wider instruction set can stand in for the baseline one.
//
// Full-range BT.601 (JPEG) matrix: for each 2 x 2 block, Cb and Cr give
// red Y + trunc(1.402 d(Cr)), green Y - trunc(0.34414 d(Cb)) - trunc(0.71414 d(Cr))
// and blue Y + trunc(1.772 d(Cb)), d = value - 128, each clamped to 0..255
// and cut to 5, 6 and 5 bits. Each truncated term is the high half of a
// 16-bit product, |d| << m times K, exact for every d.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// One truncated term: K / 2^(16 - m) equals the coefficient closely enough
// that (|d| K) >> (16 - m) is trunc(c |d|) for every |d| up to 128.
struct Rgb565Term
{
    uint16_t k;
    int m;
};
constexpr Rgb565Term kRedFromCr = {11485, 3};
constexpr Rgb565Term kGreenFromCb = {705, 5};
constexpr Rgb565Term kGreenFromCr = {731, 6};
constexpr Rgb565Term kBlueFromCb = {3629, 5};

inline int16_t Rgb565TermOf(uint8_t value, Rgb565Term term)
{
    const int d = value - 128;
    const uint16_t magnitude = static_cast<uint16_t>((d < 0 ? -d : d) << term.m);
    const int16_t t = static_cast<int16_t>((static_cast<uint32_t>(magnitude) * term.k) >> 16);
    return static_cast<int16_t>(d < 0 ? -t : t);
}

inline int Rgb565Clamp(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

inline uint16_t Rgb565Pixel(int y, int red, int green, int blue)
{
    return static_cast<uint16_t>((Rgb565Clamp(y + red) & 0xF8) << 8 | (Rgb565Clamp(y + green) & 0xFC) << 3
                                 | Rgb565Clamp(y + blue) >> 3);
}

// The three terms of one row of chroma blocks; green holds both of its
// terms, negated. Written as plain loops for the compiler to vectorise.
inline void Rgb565ChromaTerms(const uint8_t* __restrict u, const uint8_t* __restrict v, int16_t* __restrict red,
                              int16_t* __restrict green, int16_t* __restrict blue, int count)
{
    for (int j = 0; j < count; ++j) {
        red[j] = Rgb565TermOf(v[j], kRedFromCr);
        green[j] = static_cast<int16_t>(-Rgb565TermOf(u[j], kGreenFromCb) - Rgb565TermOf(v[j], kGreenFromCr));
        blue[j] = Rgb565TermOf(u[j], kBlueFromCb);
    }
}

template <int kBytes>
struct Rgb565Lanes
{
    static constexpr int kCount = kBytes / 2;  // 16-bit lanes
    typedef int16_t I16 __attribute__((vector_size(kBytes)));
    typedef uint16_t U16 __attribute__((vector_size(kBytes)));
    typedef uint8_t Half __attribute__((vector_size(kBytes / 2)));
    typedef uint8_t Luma __attribute__((vector_size(kBytes)));  // two vectors of pixels

    template <size_t... I>
    static Half LowHalf(Luma y, std::index_sequence<I...>)
    {
        return __builtin_shufflevector(y, y, static_cast<int>(I)...);
    }
    template <size_t... I>
    static Half HighHalf(Luma y, std::index_sequence<I...>)
    {
        return __builtin_shufflevector(y, y, static_cast<int>(I + kCount)...);
    }
    // Each chroma term twice, for the two columns of its block.
    template <size_t... I>
    static I16 DoubledLow(I16 t, std::index_sequence<I...>)
    {
        return __builtin_shufflevector(t, t, static_cast<int>(I / 2)...);
    }
    template <size_t... I>
    static I16 DoubledHigh(I16 t, std::index_sequence<I...>)
    {
        return __builtin_shufflevector(t, t, static_cast<int>(I / 2 + kCount / 2)...);
    }

    static I16 Clamp(I16 v)
    {
        v = v < 0 ? 0 : v;
        return v > 255 ? 255 : v;
    }
    static U16 Pack(I16 y, I16 red, I16 green, I16 blue)
    {
        const U16 r = reinterpret_cast<U16>(Clamp(y + red) & 0xF8) << 8;
        const U16 g = reinterpret_cast<U16>(Clamp(y + green) & 0xFC) << 3;
        const U16 b = reinterpret_cast<U16>(Clamp(y + blue)) >> 3;
        return r | g | b;
    }
};

// Up to two rows of pixels that share one row of chroma terms (y1 and out1
// null for a last odd row).
template <int kBytes>
void Rgb565LumaRows(const uint8_t* y0, const uint8_t* y1, const int16_t* red, const int16_t* green,
                    const int16_t* blue, uint16_t* out0, uint16_t* out1, int width)
{
    typedef Rgb565Lanes<kBytes> L;
    constexpr int kStep = 2 * L::kCount;  // pixels per pass
    const auto lanes = std::make_index_sequence<L::kCount>();
    const uint8_t* rows[2] = {y0, y1};
    uint16_t* outs[2] = {out0, out1};
    int x = 0;
    for (; x + kStep <= width; x += kStep) {
        typename L::I16 r;
        typename L::I16 g;
        typename L::I16 b;
        memcpy(&r, red + x / 2, sizeof(r));
        memcpy(&g, green + x / 2, sizeof(g));
        memcpy(&b, blue + x / 2, sizeof(b));
        const typename L::I16 rLow = L::DoubledLow(r, lanes);
        const typename L::I16 gLow = L::DoubledLow(g, lanes);
        const typename L::I16 bLow = L::DoubledLow(b, lanes);
        const typename L::I16 rHigh = L::DoubledHigh(r, lanes);
        const typename L::I16 gHigh = L::DoubledHigh(g, lanes);
        const typename L::I16 bHigh = L::DoubledHigh(b, lanes);
        for (int row = 0; row < 2 && rows[row]; ++row) {
            typename L::Luma y;
            memcpy(&y, rows[row] + x, sizeof(y));
            const auto yLow = __builtin_convertvector(L::LowHalf(y, lanes), typename L::I16);
            const auto yHigh = __builtin_convertvector(L::HighHalf(y, lanes), typename L::I16);
            const typename L::U16 low = L::Pack(yLow, rLow, gLow, bLow);
            const typename L::U16 high = L::Pack(yHigh, rHigh, gHigh, bHigh);
            memcpy(outs[row] + x, &low, sizeof(low));
            memcpy(outs[row] + x + L::kCount, &high, sizeof(high));
        }
    }
    for (; x < width; ++x) {
        for (int row = 0; row < 2 && rows[row]; ++row) {
            outs[row][x] = Rgb565Pixel(rows[row][x], red[x / 2], green[x / 2], blue[x / 2]);
        }
    }
}

// terms holds 3 x (width + 1) / 2 entries.
template <int kBytes>
void Rgb565Convert(const uint8_t* y, int yStride, const uint8_t* u, const uint8_t* v, int uvStride, uint16_t* out,
                   int width, int height, int16_t* terms)
{
    const int chromaWidth = (width + 1) / 2;
    int16_t* red = terms;
    int16_t* green = terms + chromaWidth;
    int16_t* blue = terms + 2 * chromaWidth;
    for (int row = 0; row < height; row += 2) {
        const ptrdiff_t chromaRow = static_cast<ptrdiff_t>(row / 2) * uvStride;
        Rgb565ChromaTerms(u + chromaRow, v + chromaRow, red, green, blue, chromaWidth);
        const bool pair = row + 1 < height;
        const uint8_t* y0 = y + static_cast<ptrdiff_t>(row) * yStride;
        uint16_t* out0 = out + static_cast<ptrdiff_t>(row) * width;
        Rgb565LumaRows<kBytes>(y0, pair ? y0 + yStride : nullptr, red, green, blue, out0,
                               pair ? out0 + width : nullptr, width);
    }
}

}  // namespace
