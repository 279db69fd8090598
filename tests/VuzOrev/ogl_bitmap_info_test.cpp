/*
 * Tests how images become GL textures and what state the render handler leaves in GL. An
 * ogl_bitmap_info first holds only pixels; build_texture uploads them and registers the texture
 * name with the current render handler. The handler keeps those names in two sets, current and
 * previous: a reset moves the first into the second, and a free deletes the second. The tests that
 * touch GL therefore need a working surface before anything else, and a current handler before a
 * texture is built.
 */
#include "VuzOrev/ogl_bitmap_info.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "VuzOrev/draw_mask_vector.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/ogl_render_handler.h"
#include "VuzOrev/vz_image.h"
#include "tests/VuzOrev/gl_test_surface.h"

TEST(OglBitmapInfoTest, ImagesBecomeTexturesOfTheirOwnSizeUpToTheLargestSide)
{
    struct Case
    {
        int width, height, texture_width, texture_height, pitch;
    };
    // Rows of 3 bytes a pixel are padded to a multiple of 4: 3 * 3 = 9 becomes 12, while 100 * 3 =
    // 300 needs nothing. A side of 5000 is reduced to 4096, giving 4096 * 3 = 12288, and the
    // height of 10 is kept.
    const Case cases[] = {{100, 30, 100, 30, 300}, {3, 3, 3, 3, 12}, {5000, 10, 4096, 10, 12288}};
    for (const Case& c : cases) {
        std::unique_ptr<image_rgb> image(create_rgb(c.width, c.height));
        // The pitch counts the padding too, so this fills the whole buffer and not just the
        // visible pixels.
        std::memset(image->m_data, 0x5A, static_cast<size_t>(image->m_pitch) * c.height);
        ogl_bitmap_info bi(image.get());
        EXPECT_EQ(c.texture_width, bi.m_texture_width) << c.width;
        EXPECT_EQ(c.texture_height, bi.m_texture_height) << c.width;
        EXPECT_EQ(c.pitch, bi.m_pitch) << c.width;
        EXPECT_EQ(0u, bi.m_texture_id);  // no GL until first use
    }
    // At its own size an image's pixels are taken over, not copied.
    std::unique_ptr<image_rgba> square(create_rgba(60, 30));
    for (int i = 0; i < 60 * 30 * 4; ++i)
        square->m_data[i] = static_cast<uint8_t>(i * 7);
    // The copy must be made before the bitmap is constructed, since that takes the buffer and
    // leaves m_data null.
    const std::vector<uint8_t> pixels(square->m_data, square->m_data + 60 * 30 * 4);
    const uint8_t* buffer = square->m_data;
    ogl_bitmap_info same(square.get());
    EXPECT_EQ(buffer, same.m_pixels);
    EXPECT_EQ(nullptr, square->m_data);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), same.m_pixels));
}

TEST(OglBitmapInfoTest, TexturesAreBuiltOnceAndFreedByGeneration)
{
    // Declared before the handler, so it is destroyed after it.
    GlTestSurface surface(8, 8);
    ASSERT_TRUE(surface.ok());
    engine_context context;
    engine_scope scope(&context);
    ogl_render_handler handler;
    set_render_handler(&handler);

    std::unique_ptr<image_rgb> image(create_rgb(8, 8));
    ogl_bitmap_info rgb(image.get());
    rgb.build_texture();
    const uint32_t name = rgb.m_texture_id;
    rgb.build_texture();
    EXPECT_NE(0u, name);
    EXPECT_EQ(name, rgb.m_texture_id);
    EXPECT_EQ(std::set<uint32_t>{name}, handler.get_all_texture());
    // Zero is not a texture name, so marking it must leave the set as it was.
    handler.mark_one_texture(0);
    EXPECT_EQ(1u, handler.get_all_texture().size());

    // A coverage bitmap uploads its whole mip chain, down to 1 x 1, and
    // keeps its own pixels for another upload.
    std::vector<uint8_t> coverage(256 * 256, 200);
    ogl_bitmap_info glyphs(256, 256, coverage.data());
    glyphs.build_texture();
    EXPECT_EQ(256, glyphs.m_width);
    EXPECT_EQ(256, glyphs.m_height);
    EXPECT_EQ(256, glyphs.m_texture_width);
    EXPECT_TRUE(std::equal(coverage.begin(), coverage.end(), glyphs.m_pixels));
    EXPECT_EQ(2u, handler.get_all_texture().size());

    // Two resets without a free: the older names are no longer held.
    handler.reset_all_texture();
    // The first reset moves both names to the previous set and empties the current one. The second
    // moves that empty set over them, so a later free no longer reaches the two textures.
    EXPECT_EQ(2u, handler.get_all_texture_pre().size());
    handler.reset_all_texture();
    EXPECT_TRUE(handler.get_all_texture_pre().empty());
    // A bitmap with a nonzero id is taken as already built, so the id has to be cleared before
    // build_texture uploads again.
    rgb.m_texture_id = 0;
    rgb.build_texture();
    handler.reset_all_texture();
    handler.free_all_texture();
    EXPECT_EQ(GL_FALSE, glIsTexture(rgb.m_texture_id));
    EXPECT_TRUE(handler.get_all_texture_pre().empty());
    // The current handler is a local object here, so the pointer to it is cleared before it goes
    // out of scope.
    set_render_handler(nullptr);
}

TEST(OglRenderHandlerTest, StateAfterItsCalls)
{
    GlTestSurface surface(8, 8);
    ASSERT_TRUE(surface.ok());
    ogl_render_handler handler;

    // A line's width in twips becomes GL's at its matrix's scale and the
    // viewport's (a pixel a 20 twips here): a pixel at least, GL's widest
    // at most.
    GLfloat range[2] = {0, 0};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    // The pixels are twips * scale / 20: 40 at scale 3 gives 6, and 10 at scale 1 gives 0.5, which
    // is raised to 1. A million twips would be 50000 pixels and ends at the upper limit GL
    // reports.
    const struct
    {
        float twips;
        float scale;
        float pixels;
    } widths[] = {{40, 1, 2}, {40, 3, 6}, {10, 1, 1}, {1.0f, 1, 1}, {1e6f, 1, range[1]}};
    set_render_handler(&handler);
    begin_display(swf_color(), 0, 0, 8, 8, 0, 160, 0, 160);
    handler.line_style_color(swf_color(0, 0, 0, 255));
    for (const auto& w : widths) {
        swf_matrix m;
        m.set_scale_rotation(w.scale, w.scale, 0);
        handler.set_matrix(m);
        handler.line_style_width(w.twips);
        const float line[] = {0, 0, 40, 40};
        handler.draw_line_strip(line, 2, swf_color());
        GLfloat width = 0;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_FLOAT_EQ(w.pixels, width) << w.twips << " twips at " << w.scale;
    }
    end_display();
    set_render_handler(nullptr);

    // Nested masks count up; ending tests for every mask submitted.
    handler.begin_submit_mask();
    handler.begin_submit_mask();
    EXPECT_EQ(2, handler.get_mask_level());
    handler.end_submit_mask();
    GLint reference = -1;
    glGetIntegerv(GL_STENCIL_REF, &reference);
    // The stencil reference equals the nesting level, so only pixels covered by both masks pass.
    EXPECT_EQ(2, reference);
    handler.disable_mask();
    EXPECT_EQ(0, handler.get_mask_level());
    EXPECT_EQ(GL_FALSE, glIsEnabled(GL_STENCIL_TEST));

    // A vertex list leaves nothing bound behind.
    const float strip[] = {0, 0, 1, 0, 0, 1};
    GLxDrawMaskVector(nullptr, strip, 2, 3, GL_TRIANGLE_STRIP);
    GLint bound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(0, bound);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(0, bound);

    int w = 4, h = 2;
    // Each output pixel is the mean of a 2 x 2 block, written back into the same array: (0 + 4 + 4
    // + 8) / 4 = 4 and (8 + 12 + 12 + 16) / 4 = 12. Width and height are halved through their
    // pointers.
    uint8_t mip[8] = {0, 4, 8, 12, 4, 8, 12, 16};
    ogl_render_handler::make_next_miplevel(&w, &h, mip);
    EXPECT_EQ(2, w);
    EXPECT_EQ(1, h);
    EXPECT_EQ(4, mip[0]);
    EXPECT_EQ(12, mip[1]);
}
