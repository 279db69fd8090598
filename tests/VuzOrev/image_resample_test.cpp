/*
 * Checks image resampling, the filter kernels and the pixel accessors against small images built
 * in memory. Expected values come from the source pixels or are worked out by hand. Rectangles are
 * given by inclusive corners, so a whole 7 x 5 image runs from 0, 0 to 6, 4.
 */
#include "VuzOrev/image_resample.h"

#include <gtest/gtest.h>

#include <memory>

#include "VuzOrev/vz_image.h"

namespace {

std::unique_ptr<image_rgb> Pattern(int width, int height)
{
    std::unique_ptr<image_rgb> image(create_rgb(width, height));
    // Values wrap at 256: x = 20, y = 4 gives 456, stored as 200. The stride of 17 makes
    // neighbouring bytes differ, so a shifted copy shows up.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            image_scanline(image.get(), y)[x] = static_cast<uint8_t>(x * 17 + y * 29);
    return image;
}

bool SamePixels(const image_rgb& a, const image_rgb& b)
{
    // Takes its bounds from a alone, so b must be at least as large. Row padding is not compared.
    for (int y = 0; y < a.m_height; ++y)
        if (memcmp(image_scanline(&a, y), image_scanline(&b, y), static_cast<size_t>(a.m_width * 3)) != 0)
            return false;
    return true;
}

}  // namespace

TEST(ImageResampleTest, WholeImageOntoItsOwnSizeIsACopy)
{
    std::unique_ptr<image_rgb> in = Pattern(7, 5);
    std::unique_ptr<image_rgb> out(create_rgb(7, 5));
    image_resample(out.get(), 0, 0, 6, 4, in.get(), 0, 0, 6, 4);
    EXPECT_TRUE(SamePixels(*in, *out));
}

TEST(ImageResampleTest, EnlargesAndShrinksSmoothly)
{
    // A horizontal ramp 0, 100, 200 onto five columns: the triangle filter
    // interpolates linearly between the samples.
    std::unique_ptr<image_rgba> ramp(create_rgba(3, 1));
    for (int x = 0; x < 3; ++x)
        ramp->set_pixel(x, 0, static_cast<uint8_t>(x * 100), 0, 0, 255);
    std::unique_ptr<image_rgba> wide(create_rgba(5, 1));
    image_resample(wide.get(), 0, 0, 4, 0, ramp.get(), 0, 0, 2, 1);
    // Output column 1 falls at 1 * 2 / 4 = 0.5 in the source, halfway between 0 and 100, hence 50.
    const uint8_t expected[5] = {0, 50, 100, 150, 200};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(expected[x], wide->m_data[x * 4]) << x;
        EXPECT_EQ(255, wide->m_data[x * 4 + 3]) << x;
    }

    // A one-pixel-wide output takes the scale 1 instead of 0.
    std::unique_ptr<image_rgb> in = Pattern(4, 4);
    std::unique_ptr<image_rgb> column(create_rgb(3, 4));
    // Cleared first so that the zero check on column 0 shows nothing was written there.
    memset(column->m_data, 0, static_cast<size_t>(column->m_pitch * 4));
    image_resample(column.get(), 1, 0, 1, 3, in.get(), 0, 0, 3, 3);
    EXPECT_EQ(in->m_data[0], image_scanline(column.get(), 0)[3]);
    EXPECT_EQ(0, image_scanline(column.get(), 0)[0]);  // outside the rectangle
}

TEST(ImageResampleTest, KernelsAtKnownPoints)
{
    struct Case
    {
        float (*kernel)(float);
        float x, value;
    };
    // The two box rows pin a half-open interval: 0.5 is inside, -0.5 is not.
    const Case cases[] = {
        {box_filter, 0.5f, 1},         {box_filter, -0.5f, 0},        {triangle_filter, 0.25f, 0.75f},
        {bell_filter, 1.0f, 0.125f},   {B_spline_filter, 0, 2.0f / 3}, {B_spline_filter, 1.5f, 0.125f / 6},
        {cubic_filter, 0.5f, 0.5f},    {Lanczos3_filter, 0, 1},        {Lanczos3_filter, 1, 0},
        {Mitchell_filter, 0, 16.0f / 18}, {Mitchell_filter, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.value, c.kernel(c.x), 1e-6) << c.x;
}

TEST(ImageResampleTest, PixelAccessors)
{
    std::unique_ptr<image_rgb> in = Pattern(2, 2);
    uint8_t row[9];
    get_row(row, in.get(), 1, 3, 5);  // row clamped to 1; columns past the edge repeat it
    EXPECT_EQ(0, memcmp(row, image_scanline(in.get(), 1) + 3, 3));
    EXPECT_EQ(0, memcmp(row + 6, row, 3));

    // 254.6 must round to 255, as truncation would give 254; the other two clamp to 0 and 255.
    put_pixel(in.get(), 0, 0, -3.0f, 254.6f, 300.0f);
    EXPECT_EQ(0, in->m_data[0]);
    EXPECT_EQ(255, in->m_data[1]);
    EXPECT_EQ(255, in->m_data[2]);
}
