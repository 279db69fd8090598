/*
 * Builds small SWF movies in memory, loads them through the engine and checks how fonts are read,
 * how glyph textures are packed and shared, and how text is drawn. Drawing takes one of two paths:
 * DrawText returns the calls the recording handler saw, DrawOn returns the pixels a GL handler
 * left on a surface. Both go through m_def and m_root, which keep the last movie alive so that a
 * test can go on asking it for fonts or regions. Tests that need glyph textures call
 * enable_bitmap_font(true) before they load.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/fontlib.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/ogl_render_handler.h"
#include "VuzOrev/text_character_def.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/gl_test_surface.h"
#include "tests/VuzOrev/swf_font_writer.h"

namespace {

// The name given here is the one tests later pass to get_my_layer_rgn to find the object; the
// fields not set keep the SwfPlace defaults.
std::string PlaceText(int id, const char* name)
{
    SwfPlace place;
    place.character_id = id;
    place.name = name;
    return PlaceObject2Tag(place);
}

// Glyph indices in these tests follow the string in SetUp: 0 is the space, 1 is A, 2 is V and 3 is
// g, so the index list {1, 2, 3} spells "AVg".
class FontTextTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        m_glyphs = DejaVuGlyphs(" AVg");
        ASSERT_EQ(4u, m_glyphs.size());
    }
    // The switch is turned off here whatever the test did with it, so a test that stops at a
    // failed assertion does not leave it on.
    void TearDown() override { enable_bitmap_font(false); }

    // Wraps the tags in a one-frame movie and loads it. The result is null when the movie is
    // refused; otherwise m_def owns it, and the pointer is good until the next load.
    movie_def_impl* LoadTags(const std::string& tags)
    {
        // The old instance goes before the assignment below destroys the definition it was created
        // from.
        m_root.reset();
        m_def = Load(TestMovie(1, tags + ShowFrameTag() + EndTag()));
        return m_def.get();
    }

    // "AVg" in font 1 at the height, placed as "t", drawn once; the calls.
    std::vector<std::string> DrawText(int font_code, int height)
    {
        // The font tag comes before the text that names it, and the placing tag comes last. A
        // refused movie gives an empty list, so a count of 3 calls also shows that the load
        // worked.
        if (!LoadTags(DefineFont2Tag(font_code, 1, "DejaVu Sans", m_glyphs, true) +
                      DefineTextTag(11, 2, 1, height, 100, 3000, {0, 0, 0}, m_glyphs, {1, 2, 3}) +
                      PlaceText(2, "t")))
            return {};
        m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
        m_root->advance(0);
        // Drops what loading and advancing recorded, leaving just the calls made by display().
        m_handler.Clear();
        m_root->display();
        return m_handler.Calls();
    }

    // A page of the surface's size, loaded, advanced and drawn once on it
    // over white with a GL render handler (which makes the glyph textures);
    // empty when the page is refused. The region of the object named "t"
    // goes to region (x min, y min, x max, y max) when asked for.
    std::vector<uint8_t> DrawOn(GlTestSurface& surface, const std::string& tags, float* region = nullptr)
    {
        // The handler lives on this stack frame, so whatever was made with it has to be released
        // before the function returns; the steps at the end do that.
        ogl_render_handler handler;
        set_render_handler(&handler);
        m_root.reset();
        SwfHeader page;  // the surface's size
        // Page bounds are in twips, 20 to a pixel: a surface 400 pixels wide gives x_max 8000, so
        // a page pixel falls on a surface pixel.
        page.x_max = surface.width() * 20;
        page.y_max = surface.height() * 20;
        m_def = Load(SwfFile(page, SetBackgroundColorTag(255, 255, 255) + tags + ShowFrameTag() + EndTag()));
        std::vector<uint8_t> pixels;
        if (m_def != nullptr) {
            m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
            m_root->advance(0);
            surface.Clear(255, 255, 255, 255);
            m_root->display();
            pixels = surface.ReadPixels();
            // A region that was asked for but not found also yields an empty result, so a caller's
            // single check for empty pixels covers both failures.
            if (region != nullptr && !m_root->get_my_layer_rgn("t", region[0], region[1], region[2], region[3]))
                pixels.clear();
        }
        // Order matters: the instance, then its definition, then the resources, and last the
        // fixture's handler goes back in, before the local one is destroyed.
        m_root.reset();
        m_def.reset();
        free_all_resource();  // while the handler that made the textures lives
        set_render_handler(&m_handler);
        return pixels;
    }

    // Compares whole strings: a recorded call with anything after its name does not count as that
    // name.
    static int Count(const std::vector<std::string>& calls, const std::string& call)
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call ? 1 : 0;
        return n;
    }

    std::vector<GlyphOutline> m_glyphs;
    std::unique_ptr<movie_def_impl> m_def;
    // Declared after m_def so that it is destroyed first: members go in reverse order, and the
    // instance must not outlive its definition.
    std::unique_ptr<movie_root> m_root;
};

}  // namespace

TEST_F(FontTextTest, FontsReadGlyphsCodesAndLayout)
{
    // The kerning entry is for codes 65 and 86, A followed by V, and holds for that order alone: V
    // followed by A gives 0 below.
    ASSERT_NE(nullptr, LoadTags(DefineFont2Tag(48, 1, "DejaVu Sans", m_glyphs, true, {{65, 86, -120}}) +
                                DefineFont2Tag(48, 2, "Bare", m_glyphs, false)));
    font_def* font = m_def->get_font(1);
    ASSERT_NE(nullptr, font);
    EXPECT_STREQ("DejaVu Sans", font->get_name());
    EXPECT_EQ(m_def.get(), font->get_owning_movie());
    ASSERT_EQ(4, font->get_glyph_count());
    EXPECT_EQ(1, font->get_glyph_index('A'));
    EXPECT_EQ(3, font->get_glyph_index('g'));
    EXPECT_EQ(-1, font->get_glyph_index(' '));  // glyph 0
    EXPECT_EQ(-1, font->get_glyph_index('Z'));
    EXPECT_FLOAT_EQ(static_cast<float>(m_glyphs[1].advance), font->get_advance(1));
    EXPECT_FLOAT_EQ(-120, font->get_kerning_adjustment('A', 'V'));
    EXPECT_FLOAT_EQ(0, font->get_kerning_adjustment('V', 'A'));
    // -1 and 4 lie just outside the valid range 0 to 3 on either side. An index out of range gives
    // null here, and a glyph that is not renderable from get_texture_glyph.
    EXPECT_EQ(nullptr, font->get_glyph(-1));
    EXPECT_EQ(nullptr, font->get_glyph(4));
    EXPECT_NE(nullptr, font->get_glyph(1));
    EXPECT_FALSE(font->get_texture_glyph(4).is_renderable());
    // A nominal size of 0 is raised to 1.
    font->set_texture_glyph_nominal_size(0);
    EXPECT_EQ(1, font->get_texture_glyph_nominal_size());
    EXPECT_FLOAT_EQ(0, m_def->get_font(2)->get_advance(0));  // no layout

    // DefineFont with no glyphs, named and flagged by a DefineFontInfo;
    // one for an unknown font changes nothing.
    ASSERT_NE(nullptr, LoadTags(SwfTag(10, U16(3) + U16(0)) + SwfTag(13, U16(3) + U8(4) + "Mini" + U8(0x05)) +
                                SwfTag(13, U16(9) + U8(0) + U8(0))));
    // The flag byte 0x05 has bits 4 and 1 set, which read back as italic and wide codes; bit 2,
    // bold, is clear.
    font = m_def->get_font(3);
    ASSERT_NE(nullptr, font);
    EXPECT_EQ(0, font->get_glyph_count());
    EXPECT_STREQ("Mini", font->get_name());
    EXPECT_TRUE(font->is_italic());
    EXPECT_TRUE(font->has_wide_codes());
    EXPECT_FALSE(font->is_bold());
    // Just font 3 is owned: the info tag for font 9 did not create one.
    std::vector<font_def*> owned;
    m_def->get_owned_fonts(&owned);
    EXPECT_EQ(1u, owned.size());
}

// A damaged glyph table costs the font its glyphs, not the movie its load: in each case the movie
// loads and font 1 exists. A count that cannot fit leaves no glyphs, while one bad offset leaves
// the other glyph in place.
TEST_F(FontTextTest, GlyphTablesMustFitTheirTag)
{
    // One glyph outline without edges: bit counts, then the end record.
    const std::string empty_glyph = U8(0x10) + U8(0);
    struct Case
    {
        const char* what;
        std::string tag;
        int glyphs;
    };
    // In DefineFont the first offset also gives the table's size: 4 bytes are two offsets of 2
    // bytes, so 0xFFFE claims 32767 glyphs. DefineFont2 states its count and adds an offset for
    // the code table, so two glyphs take 6 bytes and the first outline starts at 6.
    const Case cases[] = {
        {"DefineFont count past the tag", SwfTag(10, U16(1) + U16(0xFFFE) + empty_glyph), 0},
        {"DefineFont offset past the tag", SwfTag(10, U16(1) + U16(4) + U16(400) + empty_glyph), 1},
        {"DefineFont offset inside the table", SwfTag(10, U16(1) + U16(4) + U16(2) + empty_glyph), 1},
        {"DefineFont2 count past the tag",
         SwfTag(48, U16(1) + U8(0) + U8(0) + U8(1) + "F" + U16(0xFFFF) + U16(4) + U16(6) + empty_glyph), 0},
        {"DefineFont2 offset past the tag",
         SwfTag(48, U16(1) + U8(0) + U8(0) + U8(1) + "F" + U16(2) + U16(6) + U16(900) + U16(10) + empty_glyph), 1},
    };
    for (const Case& c : cases) {
        ASSERT_NE(nullptr, LoadTags(c.tag)) << c.what;
        ASSERT_NE(nullptr, m_def->get_font(1)) << c.what;
        EXPECT_EQ(c.glyphs, m_def->get_font(1)->get_glyph_count()) << c.what;
    }
}

TEST_F(FontTextTest, GlyphOutlinesAreFilledEvenWithALineStyle)
{
    // A closed right triangle with legs of 800 units. The offset table before it in the tag has a
    // single entry, hence the offset 2.
    SwfShapeRecords outline(1, 1);
    outline.MoveTo(0, 0, 1, -1, 1);
    outline.LineTo(800, 0);
    outline.LineTo(800, -800);
    outline.LineTo(0, 0);
    enable_bitmap_font(true);
    ASSERT_NE(nullptr, LoadTags(SwfTag(10, U16(1) + U16(2) + outline.End())));
    font_def* font = m_def->get_font(1);
    ASSERT_NE(nullptr, font);
    ASSERT_EQ(1, font->get_glyph_count());
    EXPECT_TRUE(font->get_texture_glyph(0).is_renderable());
}

TEST_F(FontTextTest, TextWithBitFieldsWiderThan32IsLeftOut)
{
    // One pair has too wide a glyph index, the other too wide an advance. The movie itself still
    // loads; the text character is simply not defined.
    for (const auto& [glyph_bits, advance_bits] : {std::pair<int, int>{33, 8}, {8, 40}}) {
        // The twelve 0xFF bytes hold 96 bits, more than the 41 or 48 that one glyph entry takes,
        // so the text is not short of data and the field width is what rules it out.
        const std::string text = SwfTag(11, U16(2) + SwfRect(0, 2000, 0, 400) + SwfMatrix({}) + U8(glyph_bits) +
                                                U8(advance_bits) + U8(0x89) + U16(1) + U16(0) + U16(240) + U8(1) +
                                                std::string(12, '\xff') + U8(0));
        ASSERT_NE(nullptr, LoadTags(SwfTag(10, U16(1) + U16(0)) + text)) << glyph_bits << " " << advance_bits;
        EXPECT_EQ(nullptr, m_def->get_character_def(2)) << glyph_bits << " " << advance_bits;
    }
}

// Both fonts hold the same glyphs, so each image should be stored once, and both fonts should
// point to the same bitmap and the same place in it.
TEST_F(FontTextTest, GlyphTexturesShareIdenticalImages)
{
    enable_bitmap_font(true);
    ASSERT_NE(nullptr, LoadTags(DefineFont2Tag(48, 2, "Two", m_glyphs, false) +
                                DefineFont2Tag(48, 1, "One", m_glyphs, false)));
    const font_def* one = m_def->get_font(1);
    const font_def* two = m_def->get_font(2);
    EXPECT_EQ(96, one->get_texture_glyph_nominal_size());
    EXPECT_FLOAT_EQ(64.0f, fontlib_get_texture_glyph_max_height(one));
    EXPECT_FALSE(one->get_texture_glyph(0).is_renderable());  // the space has no ink
    ASSERT_EQ(1, m_def->get_bitmap_count());                  // one texture for both fonts
    bool at_corner = false;
    // Starts at 1 because glyph 0, the space, has no image to compare.
    for (int i = 1; i < 4; ++i) {
        const texture_glyph& a = one->get_texture_glyph(i);
        const texture_glyph& b = two->get_texture_glyph(i);
        ASSERT_TRUE(a.is_renderable()) << i;
        EXPECT_EQ(a.m_bitmap_info, b.m_bitmap_info);
        EXPECT_EQ(a.m_uv_bounds.get_x_min(), b.m_uv_bounds.get_x_min()) << i;
        EXPECT_EQ(a.m_uv_bounds.get_y_max(), b.m_uv_bounds.get_y_max()) << i;
        at_corner = at_corner || (a.m_uv_bounds.get_x_min() == 0 && a.m_uv_bounds.get_y_min() == 0);
    }
    EXPECT_TRUE(at_corner);  // the largest glyph opens the texture
}

TEST_F(FontTextTest, FullTexturesAreFinishedAndANewOneStarted)
{
    // 26 letters, three signs and a second W make 30 glyphs, with the two W at indices 22 and 29.
    const std::vector<GlyphOutline> many = DejaVuGlyphs("ABCDEFGHIJKLMNOPQRSTUVWXYZ@%&W");
    ASSERT_EQ(30u, many.size());
    enable_bitmap_font(true);
    ASSERT_NE(nullptr, LoadTags(DefineFont2Tag(48, 1, "Many", many, false)));
    // Together the images overflow one texture; the loop below shows that no glyph was lost when
    // the next was begun.
    EXPECT_GT(m_def->get_bitmap_count(), 1);
    const font_def* font = m_def->get_font(1);
    for (int i = 0; i < font->get_glyph_count(); ++i)
        EXPECT_TRUE(font->get_texture_glyph(i).is_renderable()) << i;
    // The two W share one image.
    EXPECT_EQ(font->get_texture_glyph(22).m_uv_bounds.get_x_min(), font->get_texture_glyph(29).m_uv_bounds.get_x_min());
    EXPECT_EQ(font->get_texture_glyph(22).m_bitmap_info, font->get_texture_glyph(29).m_bitmap_info);
}

TEST_F(FontTextTest, SmallTextComesFromTexturesLargeFromOutlines)
{
    enable_bitmap_font(true);
    struct Case
    {
        int font_code;
        int height;  // twips: 20 a pixel
        bool textures;
    };
    // The limit is 64 pixels: 1280 twips / 20 = 64 still uses textures, 1290 / 20 = 64.5 uses
    // outlines. It is the same for DefineFont2 (48) and DefineFont3 (75). Each of the three glyphs
    // takes one draw call.
    const Case cases[] = {{48, 1280, true}, {48, 1290, false}, {75, 1280, true}, {75, 1290, false}};
    for (const Case& c : cases) {
        const std::vector<std::string> calls = DrawText(c.font_code, c.height);
        EXPECT_EQ(c.textures ? 3 : 0, Count(calls, "draw_bitmap")) << c.font_code << "/" << c.height;
        EXPECT_EQ(c.textures ? 0 : 3, Count(calls, "draw_mesh_strip")) << c.font_code << "/" << c.height;
    }
    // 400 twips are 20 pixels, well within the texture range, so it is the switch that keeps
    // bitmaps out here.
    enable_bitmap_font(false);
    EXPECT_EQ(0, Count(DrawText(48, 400), "draw_bitmap"));

    // DefineFont3 outlines are 20 times finer: the same text covers the same region.
    float r2[4], r3[4];
    // DrawText leaves its movie in m_root, so each region has to be read before the next call
    // replaces it.
    DrawText(48, 600);
    ASSERT_TRUE(m_root->get_my_layer_rgn("t", r2[0], r2[1], r2[2], r2[3]));
    DrawText(75, 600);
    ASSERT_TRUE(m_root->get_my_layer_rgn("t", r3[0], r3[1], r3[2], r3[3]));
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(r2[i], r3[i], 2) << i;

    // A text whose font is missing draws nothing and has no region.
    ASSERT_NE(nullptr, LoadTags(DefineTextTag(11, 2, 7, 400, 0, 0, {}, m_glyphs, {1}) + PlaceText(2, "t")));
    // Font 7 is defined nowhere in this movie.
    m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
    m_root->advance(0);
    // x0 starts at -1 to show that a failed region query leaves its output alone.
    float x0 = -1, y0, x1, y1;
    EXPECT_FALSE(m_root->get_my_layer_rgn("t", x0, y0, x1, y1));
    EXPECT_EQ(-1, x0);
}

TEST_F(FontTextTest, InkStaysInsideTheTextRegion)
{
    GlTestSurface surface(400, 300);
    ASSERT_TRUE(surface.ok());
    enable_bitmap_font(true);
    // 40, 64 and 120 pixels: the first two sizes are drawn from glyph textures, the last from
    // outlines, so both ways are held to the region.
    for (int height : {800, 1280, 2400}) {
        float region[4];
        const std::vector<uint8_t> pixels =
            DrawOn(surface,
                   DefineFont2Tag(48, 1, "DejaVu Sans", m_glyphs, true) +
                       DefineTextTag(33, 2, 1, height, 400, 3000, {0, 0, 0, 255}, m_glyphs, {1, 2, 3}) +
                       PlaceText(2, "t"),
                   region);
        // Must come before region is read: the array is filled only when the page was loaded and
        // the object found.
        ASSERT_FALSE(pixels.empty()) << height;
        const auto [x0, y0, x1, y1] = region;
        int ink = 0;
        int outside = 0;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
                // Looks at the red byte of each RGBA pixel; on a white page with black text,
                // anything at or below 250 counts as ink, faint edges included.
                if (pixels[static_cast<size_t>((y * 400 + x) * 4)] > 250)
                    continue;
                ++ink;
                // The region is in twips and the loop in pixels, hence the division by 20; one
                // pixel of slack on each side allows for smoothed edges.
                const bool inside = x >= x0 / 20 - 1 && x < x1 / 20 + 1 && y >= y0 / 20 - 1 && y < y1 / 20 + 1;
                outside += inside ? 0 : 1;
            }
        }
        // Keeps a blank page from passing, since it would have no ink outside either. At 2400
        // twips more than 120 inked pixels are required.
        EXPECT_GT(ink, height / 20) << height;
        EXPECT_EQ(0, outside) << height;
    }
}

TEST_F(FontTextTest, EveryGlyphOfALargeFontDrawsAsInAFontOfItsOwn)
{
    // A whole font of 2,100 glyphs, as a deck embeds one, against a subset
    // of just the glyphs its text uses: the same pixels, whatever a glyph's
    // index, and nothing cut. The text is 64 pixels high, the size glyph
    // textures are made for, so that where a glyph lies in its texture
    // changes no pixel.
    const std::vector<GlyphOutline> font = DejaVuFirstGlyphs(2100);
    ASSERT_EQ(2100u, font.size());
    // Spread from the start of the font to its last glyph, 2099, with indices on both sides of
    // 1024 and of 2048.
    const std::vector<int> used = {36, 70, 600, 1023, 1030, 1500, 2047, 2050, 2080, 2099};
    std::vector<GlyphOutline> subset;
    std::vector<int> subset_indices;
    for (int index : used) {
        // A glyph's index in the subset is its position in the list: glyph 600 of the whole font
        // becomes glyph 2.
        subset_indices.push_back(static_cast<int>(subset.size()));
        subset.push_back(font[static_cast<size_t>(index)]);
    }
    GlTestSurface surface(640, 120);
    ASSERT_TRUE(surface.ok());
    enable_bitmap_font(true);
    const auto page = [](const std::vector<GlyphOutline>& glyphs, const std::vector<int>& indices) {
        return DefineFont2Tag(48, 1, "DejaVu Sans", glyphs, true) +
               DefineTextTag(11, 2, 1, 1280, 200, 1800, {0, 0, 0}, glyphs, indices) + PlaceText(2, "t");
    };
    const std::vector<uint8_t> whole = DrawOn(surface, page(font, used));
    // Asked before the second page is drawn, so the answer is about the large font: no note means
    // no budget cut it short.
    EXPECT_EQ(nullptr, current_page_budget().get_note());
    const std::vector<uint8_t> own = DrawOn(surface, page(subset, subset_indices));
    ASSERT_EQ(own.size(), whole.size());
    int ink = 0;
    int differing = 0;
    // Steps a pixel at a time and compares the red byte alone, which is enough for black text on
    // white.
    for (size_t i = 0; i < own.size(); i += 4) {
        ink += own[i] < 128 ? 1 : 0;
        differing += own[i] != whole[i] ? 1 : 0;
    }
    // Two blank pages would also be equal, so the text must have left a fair amount of dark
    // pixels.
    EXPECT_GT(ink, 500);
    EXPECT_EQ(0, differing);
}
