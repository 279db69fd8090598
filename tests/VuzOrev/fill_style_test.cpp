#include "VuzOrev/fill_style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/line_style.h"
#include "VuzOrev/ogl_render_handler.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/swf_shape_writer.h"

namespace {

class FillStyleTest : public EngineFixture
{
protected:
    // Reads one fill-style array of the tag code, then one line-style array.
    void Read(const std::string& fills, const std::string& lines, int tag_code)
    {
        std::string bytes = fills + lines;
        vz_file file(vz_file::memory_buffer, static_cast<int>(bytes.size()), &bytes[0]);
        swf_stream in(&file);
        read_fill_styles(&m_fills, &in, tag_code, &m_def);
        read_line_styles(&m_lines, &in, tag_code);
        m_consumed = in.get_position();
        m_size = static_cast<int>(bytes.size());
    }

    fill_style Gradient(int type, const std::vector<std::pair<int, SwfRgba>>& stops)
    {
        Read(StyleArray({GradientFillStyle(type, SwfMatrixFields(), stops, 32)}), StyleArray({}), 32);
        return m_fills.back();
    }

    movie_def_impl m_def;
    std::vector<fill_style> m_fills;
    std::vector<line_style> m_lines;
    int m_consumed = 0;
    int m_size = 0;
};

bool Same(const swf_color& c, int r, int g, int b, int a)
{
    return c.m_r == r && c.m_g == g && c.m_b == b && c.m_a == a;
}

}  // namespace

TEST_F(FillStyleTest, GradientsSampleBetweenTheirStops)
{
    const fill_style red_blue = Gradient(0x10, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}});
    EXPECT_TRUE(Same(red_blue.gradient_colors()[0], 255, 0, 0, 255));
    EXPECT_TRUE(Same(red_blue.gradient_colors()[255], 0, 0, 255, 255));
    EXPECT_TRUE(Same(red_blue.gradient_colors()[128], 127, 0, 128, 255));
    EXPECT_EQ(1, m_def.get_bitmap_count());  // the baked gradient

    const fill_style inner = Gradient(0x10, {{64, {10, 10, 10, 255}}, {192, {200, 200, 200, 255}}});
    for (int ratio : {0, 63})
        EXPECT_TRUE(Same(inner.gradient_colors()[ratio], 10, 10, 10, 255)) << ratio;
    for (int ratio : {192, 255})
        EXPECT_TRUE(Same(inner.gradient_colors()[ratio], 200, 200, 200, 255)) << ratio;

    const fill_style equal = Gradient(0x12, {{100, {1, 2, 3, 255}}, {100, {9, 9, 9, 255}}});
    EXPECT_TRUE(Same(equal.gradient_colors()[100], 1, 2, 3, 255));

    // Without stops there is nothing to sample: it bakes transparent.
    const fill_style empty = Gradient(0x10, {});
    EXPECT_EQ(0, empty.gradient_colors()[50].m_a);
}

TEST_F(FillStyleTest, GradientsThatBakeAlikeShareABitmap)
{
    const std::vector<std::pair<int, SwfRgba>> red_blue = {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}};
    SwfMatrixFields moved;
    moved.translate_x = 400;
    const std::string radial = GradientFillStyle(0x12, SwfMatrixFields(), red_blue, 32);
    Read(StyleArray({radial, GradientFillStyle(0x12, moved, red_blue, 32), radial,
                     GradientFillStyle(0x10, SwfMatrixFields(), red_blue, 32),
                     GradientFillStyle(0x12, SwfMatrixFields(), {{0, {255, 0, 0, 255}}, {255, {0, 0, 254, 255}}}, 32)}),
         StyleArray({}), 32);
    ASSERT_EQ(5u, m_fills.size());
    // The radial red to blue is baked once, whatever its matrix; the linear
    // one and a radial of another colour have their own.
    EXPECT_EQ(3, m_def.get_bitmap_count());
    EXPECT_NE(m_fills[0].get_gradient_matrix().m_[0][2], m_fills[1].get_gradient_matrix().m_[0][2]);
}

TEST_F(FillStyleTest, ArrayCountsFollowTheTagCode)
{
    // Code 2: 0xFF is the count itself; code 22: it announces a u16.
    std::vector<std::string> many(255, SolidFillStyle({1, 2, 3}, 2));
    Read(StyleArray(many), StyleArray({LineStyleRecord(40, {9, 8, 7}, 2)}), 2);
    EXPECT_EQ(255u, m_fills.size());
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_EQ(40, m_lines[0].get_width());
    EXPECT_TRUE(Same(m_lines[0].get_color(), 9, 8, 7, 255));
    EXPECT_EQ(m_size, m_consumed);

    m_fills.clear();
    m_lines.clear();
    Read(StyleArray({SolidFillStyle({1, 2, 3}, 22)}, true),
         StyleArray(std::vector<std::string>(300, LineStyleRecord(20, {0, 0, 0}, 22)), true), 22);
    EXPECT_EQ(1u, m_fills.size());
    EXPECT_EQ(300u, m_lines.size());
    EXPECT_EQ(m_size, m_consumed);
}

TEST_F(FillStyleTest, UnhandledFillTypesAreReadPastInStep)
{
    // A focal gradient and the two unsmoothed bitmap fills, then a solid
    // fill that must still read right.
    const std::string focal = GradientFillStyle(0x13, SwfMatrixFields(), {{0, {1, 1, 1, 255}}}, 32) + U16(0x0080);
    Read(StyleArray({focal, BitmapFillStyle(0x42, 9, SwfMatrixFields()), BitmapFillStyle(0x43, 9, SwfMatrixFields()),
                     SolidFillStyle({4, 5, 6, 7}, 32)}),
         StyleArray({}), 32);
    ASSERT_EQ(4u, m_fills.size());
    EXPECT_TRUE(Same(m_fills[3].get_color(), 4, 5, 6, 7));
    EXPECT_EQ(nullptr, m_fills[1].get_bitmap_info());  // no bitmap 9
    EXPECT_EQ(m_size, m_consumed);
}

TEST_F(FillStyleTest, RadialBitmapIsCentredOnItsMiddle)
{
    // Ratio r bakes to grey r, so each texel shows the ratio it sampled.
    ogl_render_handler handler;
    set_render_handler(&handler);
    const fill_style radial = Gradient(0x12, {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}});
    ASSERT_EQ(1, m_def.get_bitmap_count());
    const bitmap_info* bi = m_def.get_bitmap_info(0);
    ASSERT_EQ(64, bi->m_texture_width);
    const auto texel = [bi](int x, int y) { return bi->m_pixels[y * bi->m_pitch + x * 4]; };
    for (int y : {31, 32}) {
        for (int x : {31, 32})
            EXPECT_EQ(5, texel(x, y)) << x << "," << y;
    }
    EXPECT_EQ(255, texel(0, 0));
    EXPECT_EQ(255, texel(63, 63));
    // The gradient square's centre lands on the bitmap's centre.
    swf_point centre;
    radial.get_gradient_matrix().transform(&centre, swf_point(0, 0));
    EXPECT_FLOAT_EQ(32, centre.m_x);
    EXPECT_FLOAT_EQ(32, centre.m_y);
    free_all_resource();  // while the handler that made the bitmap lives
}
