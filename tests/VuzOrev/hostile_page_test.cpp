// Pages built to make the engine work far beyond what their bytes hold:
// each must load within bounds its bytes set, or be refused, and say so.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/sprite_definition.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/swf_shape_writer.h"
#include "tests/support/temp_folder.h"

namespace {

// A filled square glyph outline of that side, without style arrays.
std::string SquareGlyph(int side)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, -side, 1);
    records.LineTo(side, -side);
    records.LineTo(side, 0);
    records.LineTo(0, 0);
    records.LineTo(0, -side);
    return records.End();
}

// A DefineFont whose 32,767 offsets all name the same square glyph.
std::string FontOfOneRepeatedGlyph(int font_id)
{
    constexpr int kCount = 32767;
    std::string offsets;
    for (int i = 0; i < kCount; ++i)
        offsets += U16(2 * kCount);
    return SwfTag(10, U16(font_id) + offsets + SquareGlyph(800));
}

// A DefineFont2 of these glyph outlines, with wide offsets and wide codes
// and no layout.
std::string FontOfOutlines(int font_id, const std::vector<std::string>& outlines)
{
    const int count = static_cast<int>(outlines.size());
    std::string glyphs;
    std::string offsets;
    const int table = 4 * (count + 1);
    for (const std::string& outline : outlines) {
        offsets += U32(static_cast<uint32_t>(table + glyphs.size()));
        glyphs += outline;
    }
    offsets += U32(static_cast<uint32_t>(table + glyphs.size()));
    std::string codes;
    for (int i = 0; i < count; ++i)
        codes += U16(i);
    return SwfTag(48, U16(font_id) + U8(0x0C) + U8(0) + U8(1) + "F" + U16(count) + offsets + glyphs + codes);
}

// A DefineFont2 of count squares, each of its own size, so each has its
// own outline and image.
std::string FontOfDistinctSquares(int font_id, int count)
{
    std::vector<std::string> squares;
    for (int i = 0; i < count; ++i)
        squares.push_back(SquareGlyph(100 + i));
    return FontOfOutlines(font_id, squares);
}

std::string RepeatedTag(const std::string& tag, int times)
{
    std::string tags;
    for (int i = 0; i < times; ++i)
        tags += tag;
    return tags;
}

// A DefineShape3 whose style arrays declare 65535 entries and hold one.
std::string ShapeDeclaringStyles(int id)
{
    SwfShapeRecords records(1, 1);
    records.MoveTo(0, 0, 1, -1, 1);
    records.LineTo(100, 0);
    const std::string fills = U8(0xFF) + U16(0xFFFF) + SolidFillStyle({1, 2, 3}, 32);
    const std::string lines = U8(0xFF) + U16(0xFFFF) + LineStyleRecord(20, {1, 2, 3}, 32);
    return DefineShapeTag(32, id, SwfRect(0, 100, 0, 100), fills, lines, records);
}

// Compressed pages of tens of megabytes, written as they are deflated.
SwfHeader CompressedPage()
{
    SwfHeader header;
    header.compressed = true;
    return header;
}

// A filler tag the engine has no loader for, `megabytes` of zeros, then
// the tags and a frame.
std::string FillerThen(int megabytes, const std::string& tags)
{
    CompressedSwfWriter swf(CompressedPage());
    swf.Add(SwfTagHeader(77, size_t(megabytes) << 20));
    swf.Add(std::string(1 << 20, '\0'), megabytes);
    swf.Add(tags + ShowFrameTag());
    return swf.Finish();
}

// A 1 x 1 DefineBitsLossless whose zlib block holds `megabytes` of deflate
// blocks that yield nothing before its one pixel, and a frame.
std::string PixelBehindEmptyBlocks(int megabytes, bool fixed_code)
{
    const std::string fields = U16(1) + U8(5) + U16(1) + U16(1);
    const ZlibParts zlib = ZlibPartsOf("\xFF\x10\x20\x30");
    const std::string empty = EmptyDeflateBlocks(1 << 20, fixed_code);
    CompressedSwfWriter swf(CompressedPage());
    swf.Add(SwfTagHeader(20, fields.size() + zlib.head.size() + empty.size() * megabytes + zlib.tail.size()));
    swf.Add(fields + zlib.head);
    swf.Add(empty, megabytes);
    swf.Add(zlib.tail + ShowFrameTag());
    return swf.Finish();
}

// A DefineSprite of one frame holding `millions` (2^20) empty tags the
// engine has no loader for.
std::string SpriteOfEmptyTags(int millions)
{
    const std::string million = RepeatedTag(SwfTag(1023, ""), 1 << 20);
    CompressedSwfWriter swf(CompressedPage());
    swf.Add(SwfTagHeader(39, 4 + million.size() * millions + EndTag().size()) + U16(5) + U16(1));
    swf.Add(million, millions);
    swf.Add(EndTag() + ShowFrameTag());
    return swf.Finish();
}

struct HostilePage
{
    const char* what;
    std::string swf;
    bool loads;
    // What the loaded page may hold.
    std::function<void(movie_def_impl*)> check;
};

class HostilePageTest : public EngineFixture
{
protected:
    void SetUp() override { enable_bitmap_font(true); }
    void TearDown() override { enable_bitmap_font(false); }
};

}  // namespace

TEST_F(HostilePageTest, PagesLoadWithinWhatTheirBytesHoldOrAreRefused)
{
    TempFolder folder;
    const std::string jpeg = CjpegOf(folder, 8, 8);
    ASSERT_FALSE(jpeg.empty());
    const HostilePage pages[] = {
        {"a DefineFont naming one glyph 32767 times", TestMovie(1, FontOfOneRepeatedGlyph(1) + ShowFrameTag(), true),
         true,
         [](movie_def_impl* def) {
             ASSERT_NE(nullptr, def->get_font(1));
             EXPECT_EQ(1, def->get_font(1)->get_glyph_count());
             EXPECT_EQ(1, def->get_bitmap_count());
         }},
        {"ten such fonts", TestMovie(1, [] {
             std::string fonts;
             for (int id = 1; id <= 10; ++id)
                 fonts += FontOfOneRepeatedGlyph(id);
             return fonts + ShowFrameTag();
         }(), true),
         true,
         [](movie_def_impl* def) {
             for (int id = 1; id <= 10; ++id)
                 EXPECT_EQ(1, def->get_font(id)->get_glyph_count()) << id;
             EXPECT_EQ(1, def->get_bitmap_count());
         }},
        {"a sprite declaring 65535 frames and showing two",
         TestMovie(1, DefineSpriteTag(5, 65535, ShowFrameTag() + ShowFrameTag()) + ShowFrameTag(), true), true,
         [](movie_def_impl* def) {
             auto* sprite = static_cast<sprite_definition*>(def->get_character_def(5));
             ASSERT_NE(nullptr, sprite);
             EXPECT_EQ(2, sprite->get_frame_count());
         }},
        {"2000 sprites declaring 65535 frames and showing none",
         TestMovie(1, RepeatedTag(SwfTag(39, U16(5) + U16(65535)), 2000) + ShowFrameTag(), true), false, nullptr},
        {"style arrays declaring 65535 styles", TestMovie(1, ShapeDeclaringStyles(3) + ShowFrameTag()), true,
         [](movie_def_impl* def) {
             auto* shape = static_cast<shape_character_def*>(def->get_character_def(3));
             ASSERT_NE(nullptr, shape);
             // Every fill style takes a byte at least, every line style five.
             EXPECT_LT(shape->get_fill_styles().size(), 40u);
             EXPECT_LT(shape->get_line_styles().size(), 10u);
         }},
        {"a compressed page inflating to two million control tags",
         TestMovie(1, RepeatedTag(SwfTag(28, U16(1)), 2 << 20) + ShowFrameTag(), true), false, nullptr},
        {"a compressed page inflating to a 4096 x 4096 bitmap",
         TestMovie(1, SwfTag(36, U16(1) + U8(5) + U16(4096) + U16(4096) + Deflate(std::string(4096 * 4096 * 4, '\0'))) +
                          ShowFrameTag(),
                   true),
         false, nullptr},
        // JPEG data declaring far more work than its bytes hold: refused
        // before libjpeg allocates or decodes anything.
        {"a DefineBitsJPEG2 of a progressive JPEG declaring 5792 x 5792",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(5792, 5792, 3, 0)) + ShowFrameTag()), false, nullptr},
        {"a DefineBitsJPEG3 of that JPEG", TestMovie(1, [] {
             const std::string jpeg = ProgressiveJpeg(5792, 5792, 3, 0);
             return SwfTag(35, U16(1) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg + Deflate("\xFF")) +
                    ShowFrameTag();
         }()),
         false, nullptr},
        {"a DefineBits of that JPEG after its JPEGTables", TestMovie(1, [] {
             const JpegSplit split = SplitJpeg(ProgressiveJpeg(5792, 5792, 3, 0));
             return SwfTag(8, split.tables) + SwfTag(6, U16(1) + split.image) + ShowFrameTag();
         }()),
         false, nullptr},
        {"a progressive grey 5792 x 5792 JPEG repeating its last scan 2000 times",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(5792, 5792, 1, 2000)) + ShowFrameTag()), false, nullptr},
        {"a compressed page of a progressive 4096 x 4096 JPEG of 60000 scans",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(4096, 4096, 1, 60000)) + ShowFrameTag(), true), false,
         nullptr},
        {"a compressed page of a progressive 64 x 48 JPEG of 60000 scans",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(64, 48, 1, 60000)) + ShowFrameTag(), true), true,
         [](movie_def_impl* def) {
             EXPECT_EQ(nullptr, def->get_bitmap_character(1));
             EXPECT_STREQ("a JPEG of more scans than a real image has", current_page_budget().get_note());
         }},
        // Compressed bodies and the streams inside them.
        {"a compressed page: a 48 MB filler tag, then 500 JPEGTables",
         FillerThen(48, RepeatedTag(SwfTag(8, SplitJpeg(jpeg).tables), 500)), false, nullptr},
        {"a compressed page: a 48 MB filler tag, then 500 tiny DefineBitsJPEG2",
         FillerThen(48, RepeatedTag(SwfTag(21, U16(1) + jpeg), 500)), false, nullptr},
        {"a compressed 1 x 1 lossless bitmap whose zlib block is 38 MB of empty stored blocks",
         PixelBehindEmptyBlocks(38, false), false, nullptr},
        {"a compressed 1 x 1 lossless bitmap behind 20 MB of empty fixed-code blocks",
         PixelBehindEmptyBlocks(20, true), false, nullptr},
        {"a compressed page: one sprite holding 28 M empty unknown tags", SpriteOfEmptyTags(28), false, nullptr},
        {"a compressed page: one sprite holding more tags than a page may have",
         TestMovie(1, DefineSpriteTag(5, 1, RepeatedTag(SwfTag(1023, ""), page_budget::k_max_tags)) + ShowFrameTag(),
                   true),
         false, nullptr},
    };
    for (const HostilePage& page : pages) {
        SCOPED_TRACE(page.what);
        std::unique_ptr<movie_def_impl> def = Load(page.swf);
        EXPECT_EQ(page.loads, def != nullptr);
        // Whatever the page, it says where it was cut or why it was refused.
        EXPECT_NE(nullptr, current_page_budget().get_note());
        if (def && page.check)
            page.check(def.get());
        def.reset();
        free_all_resource();
    }
}

TEST_F(HostilePageTest, RealPagesLeaveNoNote)
{
    std::unique_ptr<movie_def_impl> def =
        Load(TestMovie(2, FontOfDistinctSquares(1, 40) + DefineSpriteTag(5, 2, ShowFrameTag() + ShowFrameTag()) +
                              ShowFrameTag() + ShowFrameTag(),
                       true));
    ASSERT_NE(nullptr, def);
    EXPECT_EQ(nullptr, current_page_budget().get_note());
}

namespace {

// A triangle glyph of a few pixels, shifted by its own fraction of a pixel:
// i from 0 to 10,000 gives as many distinct small images.
std::string TinyGlyph(int i)
{
    const int side = 8 + i % 40;
    const int x = i / 40 % 16;
    const int y = -x - i / 640 * 3;
    SwfShapeRecords records(1, 0);
    records.MoveTo(x, y, 1);
    records.LineTo(x + side, y);
    records.LineTo(x, y - side);
    records.LineTo(x, y);
    return records.End();
}

// A square filling most of the glyph box, of its own size and height.
std::string FullGlyph(int i)
{
    // Four outline units make a pixel of the render buffer.
    const int side = 1400 - i % 100 * 4;
    const int y = -i / 100 * 4;
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, y, 1);
    records.LineTo(side, y);
    records.LineTo(side, y - 1400);
    records.LineTo(0, y - 1400);
    records.LineTo(0, y);
    return records.End();
}

std::vector<std::string> Glyphs(std::string (*glyph)(int), int count)
{
    std::vector<std::string> glyphs;
    for (int i = 0; i < count; ++i)
        glyphs.push_back(glyph(i));
    return glyphs;
}

int TexturedGlyphs(const font_def* font)
{
    int textured = 0;
    for (int i = 0; i < font->get_glyph_count(); ++i)
        textured += font->get_texture_glyph(i).is_renderable() ? 1 : 0;
    return textured;
}

}  // namespace

TEST_F(HostilePageTest, FontsTextureEveryGlyphWhileThePageHoldsThem)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> glyphs;
        // Whether the page's budget covers every glyph's texture.
        bool whole;
    };
    const Case cases[] = {
        {"1,100 squares, each of its own size", Glyphs([](int i) { return SquareGlyph(100 + i); }, 1100), true},
        {"10,000 distinct glyphs of a few pixels", Glyphs(TinyGlyph, 10000), true},
        {"4,000 distinct glyphs filling their box", Glyphs(FullGlyph, 4000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<movie_def_impl> def =
            Load(TestMovie(1, FontOfOutlines(1, c.glyphs) + ShowFrameTag(), true));
        ASSERT_NE(nullptr, def);
        const font_def* font = def->get_font(1);
        ASSERT_EQ(static_cast<int>(c.glyphs.size()), font->get_glyph_count());
        const int textured = TexturedGlyphs(font);
        if (c.whole) {
            EXPECT_EQ(font->get_glyph_count(), textured);
            EXPECT_EQ(nullptr, current_page_budget().get_note());
        } else {
            // Cut where the budget ends; the rest draw from their outlines.
            EXPECT_GT(textured, 0);
            EXPECT_LT(textured, font->get_glyph_count());
            EXPECT_STREQ("more than the page's bytes can hold", current_page_budget().get_note());
        }
        def.reset();
        free_all_resource();
    }
}
