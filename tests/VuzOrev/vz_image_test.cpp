/*
 * Checks the image containers and the two stretch functions on images small enough to work out by
 * hand. Coverage and GreyRow turn short lists into pixels, and FirstChannel turns a stretched row
 * back into a list to compare. Much of it turns on row layout: rows of RGB images are padded to a
 * multiple of four bytes, so offsets go by pitch, not by width.
 */
#include "VuzOrev/vz_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/image_stretch.h"

namespace {

// Takes the bytes row by row and needs at least width * height of them: "abcdef" as 2 x 3 gives
// the rows ab, cd, ef.
std::unique_ptr<image_alpha> Coverage(int width, int height, const std::string& bytes)
{
    std::unique_ptr<image_alpha> image(create_alpha(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->set_pixel(x, y, static_cast<uint8_t>(bytes[static_cast<size_t>(y * width + x)]));
    return image;
}

// One RGB row of single-channel values (every channel the same).
std::vector<uint8_t> GreyRow(const std::vector<int>& values)
{
    // Rounds the row up to a multiple of four: five values take 15 bytes, so 16 are made and the
    // last keeps the 0xEE filler.
    std::vector<uint8_t> row(static_cast<size_t>((values.size() * 3 + 3) & ~size_t(3)), 0xEE);
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t c = 0; c < 3; ++c)
            row[i * 3 + c] = static_cast<uint8_t>(values[i]);
    return row;
}

// One channel is enough because GreyRow gives all three the same value.
std::vector<int> FirstChannel(const std::vector<uint8_t>& row, int width)
{
    std::vector<int> out;
    for (int i = 0; i < width; ++i)
        out.push_back(row[static_cast<size_t>(i) * 3]);
    return out;
}

}  // namespace

TEST(VzImageTest, PitchesAndSizeLimits)
{
    struct Case
    {
        int width, height;
        bool made;
        int pitch;
    };
    // The pitch is width * 3 rounded up to four: 4097 * 3 = 12291 gives 12292. A zero or negative
    // side gives no image, nor does 65535 x 65535, whose byte count does not fit in 32 bits.
    const Case cases[] = {{3, 1, true, 12}, {4, 1, true, 12}, {1, 1, true, 4}, {0, 5, false, 0},
                          {5, -1, false, 0}, {65535, 65535, false, 0}, {8192, 4097, false, 0}, {4097, 2, true, 12292}};
    for (const Case& c : cases) {
        std::unique_ptr<image_rgb> image(create_rgb(c.width, c.height));
        EXPECT_EQ(c.made, image != nullptr) << c.width << "x" << c.height;
        if (image) {
            EXPECT_EQ(c.pitch, image->m_pitch) << c.width;
        }
    }
    std::unique_ptr<image_rgba> rgba(create_rgba(3, 2));
    EXPECT_EQ(12, rgba->m_pitch);
    rgba->set_pixel(2, 1, 1, 2, 3, 4);
    // Pixel 2 starts at byte 8 of its row, so its alpha is byte 11.
    EXPECT_EQ(4, image_scanline(rgba.get(), 1)[11]);
    EXPECT_EQ(nullptr, create_alpha(1, 0));
}

TEST(VzImageTest, CoverageHashAndEquality)
{
    // The exact values are pinned, so any change to the hash function shows up here.
    EXPECT_EQ(4022821413u, Coverage(1, 1, std::string(1, '\0'))->compute_hash());
    EXPECT_EQ(4022821594u, Coverage(1, 1, "\xFF")->compute_hash());
    // The bytes are equal and only the shape differs, so the dimensions must take part in equality
    // and, below, in the hash.
    EXPECT_FALSE(*Coverage(2, 3, "abcdef") == *Coverage(3, 2, "abcdef"));
    EXPECT_TRUE(*Coverage(2, 3, "abcdef") == *Coverage(2, 3, "abcdef"));
    EXPECT_NE(Coverage(2, 3, "abcdef")->compute_hash(), Coverage(3, 2, "abcdef")->compute_hash());
}

TEST(VzImageTest, MipLevelHalvesEvenImages)
{
    // An odd width cannot be paired off, so 3 becomes 1; with every byte 9, the result is 9
    // whichever pixels are used.
    std::unique_ptr<image_rgb> odd(create_rgb(3, 2));
    memset(odd->m_data, 9, static_cast<size_t>(odd->m_pitch * 2));
    make_next_miplevel(odd.get());
    EXPECT_EQ(1, odd->m_width);
    EXPECT_EQ(1, odd->m_height);
    EXPECT_EQ(4, odd->m_pitch);
    EXPECT_EQ(9, odd->m_data[0]);

    std::unique_ptr<image_rgb> even(create_rgb(4, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x)
            image_scanline(even.get(), y)[x] = static_cast<uint8_t>(x / 3 * 10 + y * 100);
    // The image is changed in place: its width, height and pitch now describe the smaller level.
    make_next_miplevel(even.get());
    EXPECT_EQ(2, even->m_width);
    EXPECT_EQ(8, even->m_pitch);
    // (0 + 10 + 100 + 110) / 4 and (20 + 30 + 120 + 130) / 4
    EXPECT_EQ(55, even->m_data[0]);
    EXPECT_EQ(75, even->m_data[3]);
}

TEST(VzImageTest, StretchRows)
{
    struct Case
    {
        std::vector<int> src;
        int dst_w;
        std::vector<int> dst;
    };
    const Case cases[] = {
        {{0, 255}, 4, {0, 127, 255, 255}},       // enlarging samples the clamped last pixel
        {{0, 100, 200, 40}, 2, {50, 120}},       // shrinking averages pairs
        {{10, 20, 30, 40, 50}, 5, {10, 20, 30, 40, 50}},
        {{0, 30, 60, 90, 120, 150}, 2, {30, 120}},  // a third each, across pixel edges
    };
    for (const Case& c : cases) {
        const int src_w = static_cast<int>(c.src.size());
        const std::vector<uint8_t> src = GreyRow(c.src);
        // The 0xEE filler makes a write into the padding visible.
        std::vector<uint8_t> dst(static_cast<size_t>((c.dst_w * 3 + 3) & ~3), 0xEE);
        // For {0, 255} to four pixels the source step is 0.5: positions 0, 0.5, 1 and 1.5 give 0,
        // 127 (127.5 cut down), 255 and, past the last pixel, 255 again.
        image_ImageStretch24(c.dst_w, 1, dst.data(), src_w, 1, src.data());
        EXPECT_EQ(c.dst, FirstChannel(dst, c.dst_w)) << src_w << "->" << c.dst_w;
        // The padding after the last pixel is not written.
        if (c.dst_w * 3 % 4 != 0) {
            // Four pixels fill 12 bytes exactly and have no padding, so this runs for widths 2 and
            // 5.
            EXPECT_EQ(0xEE, dst.back());
        }
    }
}

TEST(VzImageTest, StretchInTwoDimensions)
{
    // 2 x 2 RGBA enlarged to 4 x 4: bilinear along both axes, per channel.
    const uint8_t src[16] = {0, 0, 0, 255, 200, 0, 0, 255, 0, 200, 0, 255, 200, 200, 0, 255};
    uint8_t dst[64];
    image_ImageStretch32(4, 4, dst, 2, 2, src);
    // Red is the mean of 0, 200, 0 and 200.
    EXPECT_EQ(100, dst[(1 * 4 + 1) * 4 + 0]);  // (1,1): half way on both axes
    EXPECT_EQ(100, dst[(1 * 4 + 1) * 4 + 1]);
    // Source position 1.5 on both axes is held at the last pixel, so its 200 comes through
    // unblended.
    EXPECT_EQ(200, dst[(3 * 4 + 3) * 4 + 0]);
    // Blending equal alphas of 255 must not lose a unit to rounding.
    EXPECT_EQ(255, dst[(2 * 4 + 1) * 4 + 3]);

    // Equal sizes copy every pixel.
    uint8_t same[16];
    image_ImageStretch32(2, 2, same, 2, 2, src);
    EXPECT_EQ(0, memcmp(src, same, sizeof(src)));
}
