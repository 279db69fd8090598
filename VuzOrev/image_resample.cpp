/*
 * Scales a window of one image into a rectangle of another in two passes, with the same templates
 * serving RGB and RGBA. A weight list for each axis says which source pixels make up an output
 * pixel. The horizontal pass turns input rows into a temporary image as wide as the output, and
 * the vertical pass turns that image's columns into the output. The input is read in full before
 * the output is first written.
 */
#include "VuzOrev/image_resample.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

#include "VuzOrev/vz_image.h"

namespace {

// One source pixel's share in an output pixel.
struct resample_contrib
{
    // Index within the window's line, already clamped; several entries of a list may name the same
    // pixel, and their weights add up.
    int pixel = 0;
    float weight = 0;
};

typedef std::vector<std::vector<resample_contrib>> contrib_list;

struct filter_entry
{
    float (*kernel)(float);
    // Half-width of the kernel at scale 1; source pixels farther from the centre are not listed.
    float support;
};

// Indexed by resample_filter_type, so the entries must keep that enum's order.
const filter_entry s_filters[FILTER_COUNT] = {
    {box_filter, 0.5f},     {triangle_filter, 1.0f},  {bell_filter, 1.5f},     {B_spline_filter, 2.0f},
    {cubic_filter, 1.0f},   {Lanczos3_filter, 3.0f},  {Mitchell_filter, 2.0f},
};

const int s_default_type = FILTER_TRIANGLE;

float sinc(float x)
{
    constexpr float kPi = 3.1415927f;
    x *= kPi;
    // The limit at 0, where the quotient would be 0 / 0.
    return x != 0 ? std::sin(x) / x : 1.0f;
}

// For each of `count` output pixels, the source pixels (0 .. window - 1) that
// reach it and their weights; a scale below 1 widens the kernel.
contrib_list build_contributions(int count, float scale, int window, const filter_entry& filter)
{
    contrib_list list(static_cast<size_t>(count));
    const bool shrinking = scale < 1;
    // Shrinking widens the kernel by 1 / scale and lowers it by as much, so the weights still sum
    // to about 1. At scale 0.5 with the triangle, output pixel 1 has its centre at 2 and gives
    // source pixels 0 to 4 the weights 0, 0.25, 0.5, 0.25 and 0.
    const float fscale = shrinking ? 1 / scale : 1;
    const float width = filter.support * fscale;
    for (int i = 0; i < count; ++i) {
        const float center = i / scale;
        const int first = static_cast<int>(std::ceil(center - width));
        const int last = static_cast<int>(std::floor(center + width));
        for (int j = first; j <= last; ++j) {
            resample_contrib c;
            // Positions beyond the window count as its edge pixel instead of being dropped, which
            // keeps the sum of the weights: at scale 0.5 output pixel 0 reaches from -2 to 2, and
            // source pixel 0 gathers 0 + 0.25 + 0.5.
            c.pixel = std::clamp(j, 0, window - 1);
            c.weight = filter.kernel((center - j) / fscale) / fscale;
            list[static_cast<size_t>(i)].push_back(c);
        }
    }
    return list;
}

template <typename Image>
constexpr int channels_of()
{
    return std::is_same<Image, image_rgba>::value ? 4 : 3;
}

template <typename Image>
void get_row_of(uint8_t* dst, const Image* image, int x, int count, int y)
{
    constexpr int kChannels = channels_of<Image>();
    const uint8_t* row = image_scanline(image, std::clamp(y, 0, image->m_height - 1));
    for (int i = 0; i < count; ++i) {
        const int column = std::clamp(x + i, 0, image->m_width - 1);
        std::copy_n(row + column * kChannels, kChannels, dst + i * kChannels);
    }
}

template <typename Image>
void get_column_of(uint8_t* dst, const Image* image, int x)
{
    constexpr int kChannels = channels_of<Image>();
    // Unlike the column in get_row_of, x is not clamped; dst must hold m_height pixels.
    assert(x >= 0 && x < image->m_width);
    for (int y = 0; y < image->m_height; ++y)
        std::copy_n(image_scanline(image, y) + x * kChannels, kChannels, dst + y * kChannels);
}

uint8_t to_channel(float value)
{
    // Adding 0.5 before the truncating cast rounds to nearest, so 99.6 becomes 100. The clamp must
    // come before the cast, as converting a float outside the byte's range is undefined.
    return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

template <typename Image>
void put_pixel_of(Image* image, int x, int y, const float* channels)
{
    constexpr int kChannels = channels_of<Image>();
    assert(x >= 0 && x < image->m_width);
    assert(y >= 0 && y < image->m_height);
    uint8_t* pixel = image_scanline(image, y) + x * kChannels;
    for (int c = 0; c < kChannels; ++c)
        pixel[c] = to_channel(channels[c]);
}

// Sums weight x channel over the contributions, reading pixel p at line[p].
template <int Channels>
void accumulate(const std::vector<resample_contrib>& contributions, const uint8_t* line, float* sums)
{
    std::fill_n(sums, Channels, 0.0f);
    for (const resample_contrib& c : contributions) {
        for (int k = 0; k < Channels; ++k)
            sums[k] += c.weight * line[c.pixel * Channels + k];
    }
}

template <typename Image>
Image* create_like(int width, int height);

template <>
image_rgb* create_like<image_rgb>(int width, int height)
{
    return create_rgb(width, height);
}

template <>
image_rgba* create_like<image_rgba>(int width, int height)
{
    return create_rgba(width, height);
}

template <typename Image>
void resample(Image* out, int out_x0, int out_y0, int out_x1, int out_y1, const Image* in, float in_x0,
              float in_y0, float in_x1, float in_y1)
{
    constexpr int kChannels = channels_of<Image>();
    assert(out_x0 <= out_x1 && out_y0 <= out_y1);
    assert(out_x0 >= 0 && out_x1 < out->m_width && out_y0 >= 0 && out_y1 < out->m_height);
    const int out_width = out_x1 - out_x0 + 1;
    const int out_height = out_y1 - out_y0 + 1;
    const float in_width = in_x1 - in_x0;
    const float in_height = in_y1 - in_y0;
    assert(in_width > 0 && in_height > 0);
    const filter_entry& filter = s_filters[s_default_type];

    const int first_column = static_cast<int>(std::floor(in_x0));
    // The window takes in the whole pixels around its fractional edges: 0.5 to 3.5 becomes pixels
    // 0 to 4, 5 wide.
    const int window_w = static_cast<int>(std::ceil(in_x1)) - first_column + 1;
    const int window_h = static_cast<int>(std::ceil(in_y1)) - static_cast<int>(std::floor(in_y0)) + 1;
    std::unique_ptr<Image> tmp(create_like<Image>(out_width, window_h));
    // Without the temporary image the output is left as it was.
    if (!tmp)
        return;

    // One less than the pixel count, so that the first and last output pixels land on the two ends
    // of the span: 3 pixels over an in_width of 4 give 0.5 and centres at 0, 2 and 4.
    float xscale = (out_width - 1) / in_width;
    float yscale = (out_height - 1) / in_height;
    // A single output pixel gives a scale of 0, which build_contributions would divide by; with 1
    // its centre is 0.
    if (xscale == 0)
        xscale = 1;
    if (yscale == 0)
        yscale = 1;

    float sums[kChannels];
    const contrib_list horizontal = build_contributions(out_width, xscale, window_w, filter);
    std::vector<uint8_t> row(static_cast<size_t>(window_w) * kChannels);
    for (int k = 0; k < window_h; ++k) {
        // The rows start at 0 while the columns start at the window's left edge.
        get_row_of(row.data(), in, first_column, window_w, k);
        for (int i = 0; i < out_width; ++i) {
            accumulate<kChannels>(horizontal[static_cast<size_t>(i)], row.data(), sums);
            // Rounded to bytes here, so the vertical pass starts from channels of 0 to 255.
            put_pixel_of(tmp.get(), i, k, sums);
        }
    }

    const contrib_list vertical = build_contributions(out_height, yscale, window_h, filter);
    std::vector<uint8_t> column(static_cast<size_t>(window_h) * kChannels);
    for (int i = 0; i < out_width; ++i) {
        get_column_of(column.data(), tmp.get(), i);
        for (int j = 0; j < out_height; ++j) {
            accumulate<kChannels>(vertical[static_cast<size_t>(j)], column.data(), sums);
            put_pixel_of(out, out_x0 + i, out_y0 + j, sums);
        }
    }
}

}  // namespace

float box_filter(float x)
{
    // Open at one end and closed at the other, so a centre midway between two pixels counts one of
    // them, not both.
    return (x > -0.5f && x <= 0.5f) ? 1.0f : 0.0f;
}

float triangle_filter(float x)
{
    const float t = std::fabs(x);
    return t < 1 ? 1 - t : 0;
}

float bell_filter(float x)
{
    const float t = std::fabs(x);
    // The two parabolas meet at t = 0.5 with the value 0.5.
    if (t < 0.5f)
        return 0.75f - t * t;
    if (t < 1.5f)
        return 0.5f * (t - 1.5f) * (t - 1.5f);
    return 0;
}

float B_spline_filter(float x)
{
    const float t = std::fabs(x);
    // The pieces meet at t = 1 with 1/6. The centre weighs only 2/3, so this kernel blurs even at
    // scale 1.
    if (t < 1)
        return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
    if (t < 2) {
        const float u = 2 - t;
        return u * u * u / 6;
    }
    return 0;
}

float cubic_filter(float x)
{
    const float t = std::fabs(x);
    return t < 1 ? (2 * t - 3) * t * t + 1 : 0;
}

float Lanczos3_filter(float x)
{
    const float t = std::fabs(x);
    // The wider sinc tapers the narrower one to 0 at t = 3; between 1 and 2 the product is
    // negative.
    return t < 3 ? sinc(t) * sinc(t / 3) : 0;
}

float Mitchell_filter(float x)
{
    const float t = std::fabs(x);
    // The pieces meet at t = 1 with 1/18; the outer one then dips below 0 before it ends at 2.
    if (t < 1)
        return (7 * t * t * t - 12 * t * t + 16.0f / 3.0f) / 6;
    if (t < 2)
        return (-(7.0f / 3.0f) * t * t * t + 12 * t * t - 20 * t + 32.0f / 3.0f) / 6;
    return 0;
}

void image_resample(image_rgb* out, int out_x0, int out_y0, int out_x1, int out_y1, image_rgb* in, float in_x0,
                    float in_y0, float in_x1, float in_y1)
{
    resample(out, out_x0, out_y0, out_x1, out_y1, in, in_x0, in_y0, in_x1, in_y1);
}

void image_resample(image_rgba* out, int out_x0, int out_y0, int out_x1, int out_y1, image_rgba* in, float in_x0,
                    float in_y0, float in_x1, float in_y1)
{
    resample(out, out_x0, out_y0, out_x1, out_y1, in, in_x0, in_y0, in_x1, in_y1);
}

void get_row(uint8_t* dst, const image_rgb* image, int x, int count, int y)
{
    get_row_of(dst, image, x, count, y);
}

void get_row(uint8_t* dst, const image_rgba* image, int x, int count, int y)
{
    get_row_of(dst, image, x, count, y);
}

void get_column(uint8_t* dst, const image_rgb* image, int x)
{
    get_column_of(dst, image, x);
}

void get_column(uint8_t* dst, const image_rgba* image, int x)
{
    get_column_of(dst, image, x);
}

void put_pixel(image_rgb* image, int x, int y, float r, float g, float b)
{
    const float channels[3] = {r, g, b};
    put_pixel_of(image, x, y, channels);
}

void put_pixel(image_rgba* image, int x, int y, float r, float g, float b, float a)
{
    const float channels[4] = {r, g, b, a};
    put_pixel_of(image, x, y, channels);
}
