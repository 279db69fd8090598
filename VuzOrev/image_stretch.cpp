/*
 * Both entry points run one template, which builds a weight table for the columns and one for the
 * rows. Each channel of a destination pixel is then the weighted value of the source rows it draws
 * on, each of them first weighed along its columns; no intermediate image is kept.
 */
#include "VuzOrev/image_stretch.h"

#include <cstddef>
#include <vector>

namespace {

// How one destination index draws on the source: s0 with weight w0, s1 with
// w1, and the indices strictly between share wm (weights in 256ths).
struct stretch_record
{
    int s0 = 0;
    int s1 = 0;
    int w0 = 0;
    int w1 = 0;
    int wm = 0;
};

std::vector<stretch_record> build_table(int dst_len, int src_len)
{
    std::vector<stretch_record> table(static_cast<size_t>(dst_len));
    const double ratio = static_cast<double>(dst_len) / src_len;
    const int last = src_len - 1;
    for (int i = 0; i < dst_len; ++i) {
        stretch_record& r = table[static_cast<size_t>(i)];
        if (ratio < 1) {
            // The destination pixel covers the source from f0 to f1. When 5 pixels shrink to 2,
            // the first covers 0 to 2.5, and source pixels 0, 1 and 2 get 102, 103 and 51 of the
            // 256.
            const double f0 = i / ratio;
            const double f1 = (i + 1) / ratio;
            r.s0 = static_cast<int>(f0);
            r.s1 = static_cast<int>(f1);
            if (r.s0 > last)
                r.s0 = last;
            // The last f1 is src_len, one past the end; with s1 moved back, w1 becomes that
            // pixel's whole share.
            if (r.s1 > last)
                r.s1 = last;
            r.w0 = static_cast<int>(((r.s0 + 1.0) - f0) * ratio * 256);
            r.w1 = static_cast<int>((f1 - r.s1) * ratio * 256);
            // Takes what truncating w0 and w1 left over, so the three sum to 256.
            r.wm = 256 - r.w0 - r.w1;
        } else if (ratio == 1) {
            r.s0 = r.s1 = i;
            r.w0 = 256;
        } else {
            const double f = i / ratio;
            r.s0 = static_cast<int>(f);
            r.s1 = r.s0 + 1;
            if (r.s0 > last)
                r.s0 = last;
            // Past the last source pixel there is no neighbour to blend with: s0 and s1 become
            // equal, and weigh returns that pixel unchanged.
            if (r.s1 > last)
                r.s1 = last;
            r.w1 = static_cast<int>((f - r.s0) * 256);
            r.w0 = 256 - r.w1;
        }
    }
    return table;
}

// Weighted value of one record over values v(s0 .. s1).
template <typename Value>
int weigh(const stretch_record& r, Value v)
{
    if (r.s1 == r.s0)
        return v(r.s0);
    if (r.s1 == r.s0 + 1)
        return (r.w0 * v(r.s0) + r.w1 * v(r.s1)) >> 8;
    // 64 bits: a long run of bytes times its weight overflows an int.
    int64_t between = 0;
    for (int s = r.s0 + 1; s < r.s1; ++s)
        between += v(s);
    // The divisor is at least 1, as records with nothing between s0 and s1 have returned above.
    const int mean = static_cast<int>((between * r.wm) / (r.s1 - r.s0 - 1));
    return (r.w0 * v(r.s0) + mean + r.w1 * v(r.s1)) >> 8;
}

int row_pitch(int width, int channels)
{
    return channels == 3 ? (width * 3 + 3) & ~3 : width * 4;
}

template <int Channels>
void stretch(int dst_w, int dst_h, uint8_t* dst, int src_w, int src_h, const uint8_t* src)
{
    // The side limit also keeps dst_pitch * y within an int: 8192 x 4 x 8192 is 2^28.
    if (dst_w < 1 || dst_h < 1 || src_w < 1 || src_h < 1 || dst_w > k_max_stretch_side ||
        dst_h > k_max_stretch_side)
        return;
    const int dst_pitch = row_pitch(dst_w, Channels);
    const int src_pitch = row_pitch(src_w, Channels);
    const std::vector<stretch_record> columns = build_table(dst_w, src_w);
    const std::vector<stretch_record> rows = build_table(dst_h, src_h);

    for (int y = 0; y < dst_h; ++y) {
        uint8_t* out = dst + dst_pitch * y;
        const stretch_record& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < dst_w; ++x) {
            const stretch_record& column = columns[static_cast<size_t>(x)];
            for (int c = 0; c < Channels; ++c) {
                auto horizontal = [&](int sy) {
                    const uint8_t* line = src + src_pitch * sy + c;
                    return weigh(column, [line](int sx) { return static_cast<int>(line[sx * Channels]); });
                };
                // The weights sum to no more than 256, so the result fits a byte.
                out[x * Channels + c] = static_cast<uint8_t>(weigh(row, horizontal));
            }
        }
    }
}

}  // namespace

void image_ImageStretch24(int dst_w, int dst_h, uint8_t* dst, int src_w, int src_h, const uint8_t* src)
{
    stretch<3>(dst_w, dst_h, dst, src_w, src_h, src);
}

void image_ImageStretch32(int dst_w, int dst_h, uint8_t* dst, int src_w, int src_h, const uint8_t* src)
{
    stretch<4>(dst_w, dst_h, dst, src_w, src_h, src);
}
