#include "media/codec/i420_to_rgb565.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// One pixel as the integer tables define it: coefficients truncated toward
// zero, sums saturated to 0..255 and cut to 5, 6 and 5 bits.
uint16_t TablePixel(int y, int cb, int cr)
{
    auto saturate = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    const int red = y + static_cast<int>(1.402 * (cr - 128));
    const int green = y - static_cast<int>(0.34414 * (cb - 128)) - static_cast<int>(0.71414 * (cr - 128));
    const int blue = y + static_cast<int>(1.772 * (cb - 128));
    return static_cast<uint16_t>((saturate(red) & 0xF8) << 8 | (saturate(green) & 0xFC) << 3 | saturate(blue) >> 3);
}

// Planes with rows longer than the picture (padding 0xEE, never read).
struct PaddedI420
{
    PaddedI420(int w, int h, int pad)
        : width(w), height(h), yStride(w + pad), uvStride((w + 1) / 2 + pad),
          y(static_cast<size_t>(yStride) * h, 0xEE), u(static_cast<size_t>(uvStride) * ((h + 1) / 2), 0xEE),
          v(u.size(), 0xEE)
    {
    }
    uint8_t& Y(int row, int col) { return y[static_cast<size_t>(row) * yStride + col]; }
    uint8_t& U(int row, int col) { return u[static_cast<size_t>(row) * uvStride + col]; }
    uint8_t& V(int row, int col) { return v[static_cast<size_t>(row) * uvStride + col]; }
    I420Planes Planes() const { return {y.data(), u.data(), v.data(), yStride, uvStride}; }

    int width;
    int height;
    int yStride;
    int uvStride;
    std::vector<uint8_t> y;
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
};

// Every build this machine runs gives the table's value for every pixel.
void ExpectTablePixels(PaddedI420& picture)
{
    for (Rgb565Build build : {Rgb565Build::kBaseline, Rgb565Build::kAvx2}) {
        std::vector<uint16_t> out(static_cast<size_t>(picture.width) * picture.height, 0xDEAD);
        std::vector<int16_t> terms(3 * static_cast<size_t>((picture.width + 1) / 2));
        if (!I420ToRgb565With(build, picture.Planes(), out.data(), picture.width, picture.height, terms.data())) {
            continue;
        }
        size_t wrong = 0;
        for (int row = 0; row < picture.height; ++row) {
            for (int col = 0; col < picture.width; ++col) {
                const uint16_t expected =
                    TablePixel(picture.Y(row, col), picture.U(row / 2, col / 2), picture.V(row / 2, col / 2));
                const uint16_t got = out[static_cast<size_t>(row) * picture.width + col];
                if (got != expected && ++wrong <= 5) {
                    ADD_FAILURE() << "build " << static_cast<int>(build) << " pixel " << col << "," << row << ": "
                                  << std::hex << got << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(0u, wrong) << "build " << static_cast<int>(build);
    }
}

}  // namespace

// All 65,536 pairs of Cb and Cr, each under four luma values that sweep the
// whole range, so every saturation edge is crossed.
TEST(I420ToRgb565Test, EveryChromaPairGivesTheTableValues)
{
    PaddedI420 picture(512, 512, 3);
    for (int row = 0; row < 256; ++row) {
        for (int col = 0; col < 256; ++col) {
            picture.U(row, col) = static_cast<uint8_t>(col);
            picture.V(row, col) = static_cast<uint8_t>(row);
            for (int corner = 0; corner < 4; ++corner) {
                picture.Y(2 * row + corner / 2, 2 * col + corner % 2) =
                    static_cast<uint8_t>(row * 7 + col * 13 + corner * 64);
            }
        }
    }
    ExpectTablePixels(picture);
}

// Widths around the vector steps and odd sizes: the columns after the last
// whole step and an odd last row or column take the scalar path.
TEST(I420ToRgb565Test, EdgesAndOddSizesGiveTheTableValues)
{
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    const int sizes[][2] = {{1, 1}, {2, 2}, {15, 3}, {16, 2}, {17, 5}, {31, 4}, {32, 1}, {33, 3}, {63, 7}, {70, 2}};
    for (const auto& size : sizes) {
        PaddedI420 picture(size[0], size[1], 5);
        for (int row = 0; row < size[1]; ++row) {
            for (int col = 0; col < size[0]; ++col) {
                picture.Y(row, col) = next();
                picture.U(row / 2, col / 2) = next();
                picture.V(row / 2, col / 2) = next();
            }
        }
        SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]));
        ExpectTablePixels(picture);
    }
}

// Limited-range white and black are not white and black: the matrix takes
// the luma as it stands.
TEST(I420ToRgb565Test, LumaIsTakenAtFullRange)
{
    const struct
    {
        uint8_t y;
        uint16_t expected;
    } cases[] = {{0, 0x0000}, {16, 0x1082}, {128, 0x8410}, {235, 0xEF5D}, {255, 0xFFFF}};
    for (const auto& c : cases) {
        const uint8_t y[2] = {c.y, c.y};
        const uint8_t chroma = 128;
        uint16_t out[2] = {};
        int16_t terms[3] = {};
        I420ToRgb565({y, &chroma, &chroma, 2, 1}, out, 2, 1, terms);
        EXPECT_EQ(c.expected, out[0]) << int(c.y);
        EXPECT_EQ(c.expected, out[1]) << int(c.y);
    }
}
