// Pages built to make the engine work far beyond what their bytes hold:
// each must load within bounds its bytes set, or be refused, and say so.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/font_def.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/shape_character_def.h"
#include "VuzOrev/sprite_definition.h"
#include "VuzOrev/sprite_instance.h"
#include "VuzOrev/vz_jpeg.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/gl_drawing.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/swf_font_writer.h"
#include "tests/VuzOrev/swf_shape_writer.h"
#include "tests/support/temp_folder.h"

namespace {

// A filled square glyph outline of that side, without style arrays.
std::string SquareGlyph(int side)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, -side, 1);
    records.RectangleTo(side, 0);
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

// A picture the page cannot hold, or that is no real image, is dropped
// with the reason; the page loads without it, its id showing nothing.
std::function<void(movie_def_impl*)> WithoutItsPicture(const char* reason)
{
    return [reason](movie_def_impl* def) {
        ASSERT_NE(nullptr, def->get_bitmap_character(1));
        EXPECT_EQ(nullptr, def->get_bitmap_character(1)->get_bitmap_info());
        EXPECT_STREQ(reason, current_page_budget().get_note());
    };
}

constexpr char kMorePictures[] = "more pictures than a page holds";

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
        {"a compressed page inflating to an 8192 x 4096 bitmap",
         TestMovie(1, SwfTag(36, U16(1) + U8(3) + U16(8192) + U16(4096) + U8(0) +
                                     Deflate(std::string(4 + 8192 * 4096, '\0'))) +
                          ShowFrameTag(),
                   true),
         true, WithoutItsPicture(kMorePictures)},
        // JPEG data declaring far more work than its bytes hold: refused
        // before libjpeg allocates or decodes anything, and the page goes on
        // without it.
        {"a DefineBitsJPEG2 of a progressive JPEG declaring 5792 x 5792",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(5792, 5792, 3, 0)) + ShowFrameTag()), true,
         WithoutItsPicture(kMorePictures)},
        {"a DefineBitsJPEG3 of that JPEG", TestMovie(1, [] {
             const std::string jpeg = ProgressiveJpeg(5792, 5792, 3, 0);
             return SwfTag(35, U16(1) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg + Deflate("\xFF")) +
                    ShowFrameTag();
         }()),
         true, WithoutItsPicture(kMorePictures)},
        {"a DefineBits of that JPEG after its JPEGTables", TestMovie(1, [] {
             const JpegSplit split = SplitJpeg(ProgressiveJpeg(5792, 5792, 3, 0));
             return SwfTag(8, split.tables) + SwfTag(6, U16(1) + split.image) + ShowFrameTag();
         }()),
         true, WithoutItsPicture(kMorePictures)},
        {"a progressive grey 5792 x 5792 JPEG repeating its last scan 2000 times",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(5792, 5792, 1, 2000)) + ShowFrameTag()), true,
         WithoutItsPicture(kMorePictures)},
        {"a compressed page of a progressive 4096 x 4096 JPEG of 60000 scans",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(4096, 4096, 1, 60000)) + ShowFrameTag(), true), true,
         WithoutItsPicture(jpeg_input::k_too_many_scans)},
        {"a compressed page of a progressive 64 x 48 JPEG of 60000 scans",
         TestMovie(1, SwfTag(21, U16(1) + ProgressiveJpeg(64, 48, 1, 60000)) + ShowFrameTag(), true), true,
         WithoutItsPicture(jpeg_input::k_too_many_scans)},
        // Compressed bodies and the streams inside them.
        {"a compressed page: a 48 MB filler tag, then 500 JPEGTables",
         FillerThen(48, RepeatedTag(SwfTag(8, SplitJpeg(jpeg).tables), 500)), false, nullptr},
        {"a compressed page: a 48 MB filler tag, then 500 tiny DefineBitsJPEG2",
         FillerThen(48, RepeatedTag(SwfTag(21, U16(1) + jpeg), 500)), false, nullptr},
        {"a compressed 1 x 1 lossless bitmap whose zlib block is 38 MB of empty stored blocks",
         PixelBehindEmptyBlocks(38, false), false, nullptr},
        {"a compressed 1 x 1 lossless bitmap behind 30 MB of empty fixed-code blocks",
         PixelBehindEmptyBlocks(30, true), false, nullptr},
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

// Pages that each turn one loop of reading many times, whatever the turns
// make: a page's reading charges every turn to its work meter, and stops
// and refuses the page where the meter stops.
namespace {

constexpr char kMoreReadingWork[] = "more work than reading a page takes";

// A DefineShape2 of `count` style changes that change nothing: no style
// arrays, a fill 0 index of no bits. Four records fill three bytes.
std::string ShapeOfEmptyStyleChanges(int count)
{
    SwfBitWriter four;
    for (int i = 0; i < 4; ++i) {
        four.Ub(0, 1);
        four.Ub(0x02, 5);
    }
    std::string records = U8(0);
    for (int i = 0; i < count / 4; ++i)
        records += four.Bytes();
    return SwfTag(22, U16(1) + SwfRect(0, 20, 0, 20) + U8(0) + U8(0) + records + U8(0));
}

// A DefineText of `count` style records that change nothing.
std::string TextOfEmptyStyleRecords(int count)
{
    return SwfTag(11, U16(1) + SwfRect(0, 4000, 0, 3000) + SwfMatrix({}) + U8(0) + U8(0) +
                          std::string(static_cast<size_t>(count), '\x80') + U8(0));
}

// A PlaceObject2 of no character whose name is `bytes` long.
std::string PlacementOfLongName(int bytes)
{
    const std::string name(static_cast<size_t>(bytes), 'n');
    SwfPlace place;
    place.name = name.c_str();
    return PlaceObject2Tag(place);
}

// A DefineFont2 of `count` empty glyphs (their bit counts and end record),
// with layout: advances, bounds and `kernings` kerning records.
std::string FontOfEmptyGlyphs(int count, int kernings)
{
    const std::string empty = U8(0) + U8(0);
    std::string offsets;
    const int table = 4 * (count + 1);
    for (int i = 0; i <= count; ++i)
        offsets += U32(static_cast<uint32_t>(table + 2 * i));
    std::string glyphs;
    std::string codes;
    std::string layout = U16(800) + U16(200) + U16(0);
    for (int i = 0; i < count; ++i) {
        glyphs += empty;
        codes += U16(i);
        layout += U16(500);
    }
    layout += std::string(static_cast<size_t>(count), '\0') + U16(kernings);
    for (int i = 0; i < kernings; ++i)
        layout += U16(i) + U16(i + 1) + U16(1);
    return SwfTag(48, U16(1) + U8(0x8C) + U8(0) + U8(1) + "F" + U16(count) + offsets + glyphs + codes + layout);
}

// A tag the engine has no loader for, of `bytes` zeros, in a compressed page.
std::string FillerOf(int bytes)
{
    return SwfTag(77, std::string(static_cast<size_t>(bytes), '\0'));
}

// JPEG tables, then `count` DefineBits tags whose data is a start of image
// and a comment hopping over the next tag's header, id and start of image:
// each header read walks the rest of the page.
std::string JpegHeadersReadingOn(int count)
{
    std::string tags = SwfTag(8, "\xFF\xD8\xFF\xD9");
    for (int i = 0; i < count; ++i)
        tags += SwfTag(6, U16(100 + i % 1000) + std::string("\xFF\xD8\xFF\xFE\x00\x08", 6));
    return tags;
}

// A glyph of 100 curves that differs from glyph i - 1 in the last curve's
// control point alone: its anchors, and so its hash, are every glyph's.
std::string GlyphOfOneLastControlPoint(int i)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    for (int e = 0; e < 99; ++e)
        records.CurveTo(10 * e + 5, 50, 10 * e + 10, 0);
    records.CurveTo(995, 50 + i, 1000, 0);
    return records.End();
}

// A DefineShape2 of one radial gradient fill of two stops.
std::string ShapeOfRadialGradient()
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.LineTo(2000, 0);
    records.LineTo(0, 2000);
    records.LineTo(0, 0);
    const std::string radial =
        GradientFillStyle(0x12, SwfMatrixFields(), {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}}, 22);
    return DefineShapeTag(22, 1, SwfRect(0, 2000, 0, 2000), StyleArray({radial}), StyleArray({}), records);
}

struct ReadingLoop
{
    const char* what;
    std::string swf;
    // The turns the loop makes at least.
    int64_t turns;
};

}  // namespace

TEST_F(HostilePageTest, ReadingChargesEveryTurnOfItsLoopsAndStopsWhereItsWorkEnds)
{
    const ReadingLoop loops[] = {
        {"100,000 tags the engine skips", TestMovie(1, RepeatedTag(SwfTag(1023, ""), 100000) + ShowFrameTag(), true),
         100000},
        {"a page inflating to 4 MB", TestMovie(1, FillerOf(4 << 20) + ShowFrameTag(), true), 4 << 20},
        {"a pixel behind 1 MB of empty fixed-code blocks", [] {
             const ZlibParts zlib = ZlibPartsOf("\xFF\x10\x20\x30");
             const std::string stream = zlib.head + EmptyDeflateBlocks(1 << 20, true) + zlib.tail;
             return TestMovie(1, SwfTag(36, U16(1) + U8(5) + U16(1) + U16(1) + stream) + ShowFrameTag(), true);
         }(),
         1 << 20},
        {"a name of 1 MB", TestMovie(1, PlacementOfLongName(1 << 20) + ShowFrameTag(), true), 1 << 20},
        // Each header read walks on to the page's end: 10 bytes a tag, 16 a
        // turn, 2,000 squared over 2 tags walked.
        {"2,000 JPEG headers reading on through comments",
         TestMovie(1, JpegHeadersReadingOn(2000) + ShowFrameTag(), true), 10 * 2000 * 2000 / 2 / 16},
        {"a shape of 400,000 style changes that change nothing",
         TestMovie(1, ShapeOfEmptyStyleChanges(400000) + ShowFrameTag(), true), 400000},
        {"a radial gradient", TestMovie(1, ShapeOfRadialGradient() + ShowFrameTag(), true), 64 * 64},
        {"a text of 400,000 style records that change nothing",
         TestMovie(1, TextOfEmptyStyleRecords(400000) + ShowFrameTag(), true), 400000},
        {"a font of 20,000 empty glyphs and 20,000 kerning pairs",
         TestMovie(1, FontOfEmptyGlyphs(20000, 20000) + ShowFrameTag(), true), 4 * 20000},
        // Each glyph placed is checked against the rectangles its texture
        // already covers.
        {"2,000 distinct glyphs to pack",
         TestMovie(1, FontOfOutlines(1, Glyphs(TinyGlyph, 2000)) + ShowFrameTag(), true), 100000},
        // Each glyph is compared with every one before it, to its last edge.
        {"300 glyphs of one hash",
         TestMovie(1, FontOfOutlines(1, Glyphs(GlyphOfOneLastControlPoint, 300)) + ShowFrameTag(), true),
         300 * 299 / 2 * 100},
    };
    page_budget& budget = current_page_budget();
    for (const ReadingLoop& loop : loops) {
        SCOPED_TRACE(loop.what);
        // Read whole, it charges at least a turn for each turn of its loop.
        budget.work().set_max_turns(INT64_MAX / 4);
        std::unique_ptr<movie_def_impl> def = Load(loop.swf);
        EXPECT_NE(nullptr, def);
        const int64_t turns = budget.work().get_turns();
        EXPECT_GE(turns, loop.turns);
        def.reset();
        free_all_resource();
        // Allowed half of that, the reading stops there and the page is
        // refused, saying why.
        const int64_t granted = page_budget::k_turns_per_page_byte * static_cast<int64_t>(loop.swf.size());
        budget.work().set_max_turns(turns / 2 - granted);
        def = Load(loop.swf);
        EXPECT_EQ(nullptr, def);
        EXPECT_STREQ(kMoreReadingWork, budget.get_refusal());
        EXPECT_LE(budget.work().get_turns(), turns / 2);
        def.reset();
        free_all_resource();
    }
}

// Pages whose frames would cost far more to draw than their bytes: each is
// loaded, advanced and drawn twice as the document player draws it (a 2048
// x 1536 viewport, the GL handler, bitmap fonts on), and each frame stops
// where the frame's budget runs out, saying why.
namespace {

std::string FramePlace(int id, int depth, int clip_depth = -1, double scale_x = 1, double scale_y = 1)
{
    SwfPlace place;
    place.character_id = id;
    place.depth = depth;
    place.clip_depth = clip_depth;
    place.has_matrix = scale_x != 1 || scale_y != 1;
    place.matrix.scale_x = scale_x;
    place.matrix.scale_y = scale_y;
    return PlaceObject2Tag(place);
}

std::string FrameSquare(int id, int side)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.RectangleTo(side, side);
    return DefineShapeTag(2, id, SwfRect(0, side, 0, side), StyleArray({SolidFillStyle({0, 64, 128}, 2)}),
                          StyleArray({}), records);
}

// count masks (squares of mask_side twips, the whole page by default),
// each clipping every depth after it, then count squares; ids 1 and 2.
std::string MasksOverSquares(int count, int mask_side = 8000)
{
    std::string tags = FrameSquare(1, mask_side) + FrameSquare(2, 3000);
    for (int depth = 1; depth <= count; ++depth)
        tags += FramePlace(1, depth, 65535);
    for (int depth = count + 1; depth <= 2 * count; ++depth)
        tags += FramePlace(2, depth);
    return tags;
}

// A DefineText (id) of runs of 127 glyphs whose indices and advances take
// no bits (glyph 0 of font 1, advance 0), height twips high, at that many
// depths from first_depth.
std::string TextOfZeroBitGlyphs(int runs, int height, int depths, int id = 2, int first_depth = 1)
{
    const std::string font = SwfTag(10, U16(1) + U16(2) + SquareGlyph(800));
    const std::string style = U8(0x8E) + U16(1) + U8(0) + U8(0) + U8(0) + U16(400) + U16(height);
    const std::string text = SwfTag(11, U16(id) + SwfRect(0, 4000, 0, 3000) + SwfMatrix({}) + U8(0) + U8(0) + style +
                                            std::string(static_cast<size_t>(runs), '\x7f') + U8(0));
    std::string tags = font + text;
    for (int depth = first_depth; depth < first_depth + depths; ++depth)
        tags += FramePlace(id, depth);
    return tags;
}

// A filled zigzag of 2 * teeth edges one twip apart, its teeth rising to
// the heights in turn, squeezed onto the page's width at each depth: every
// edge spans the shape from its base.
std::string Comb(int teeth, const std::vector<int>& heights, int depths)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    for (int i = 0; i < teeth; ++i) {
        records.LineTo(2 * i + 1, heights[static_cast<size_t>(i) % heights.size()]);
        records.LineTo(2 * i + 2, 0);
    }
    records.LineTo(0, 0);
    std::string tags = DefineShapeTag(2, 1, SwfRect(0, 2 * teeth, 0, 6000),
                                      StyleArray({SolidFillStyle({32, 96, 160}, 2)}), StyleArray({}), records);
    for (int depth = 1; depth <= depths; ++depth)
        tags += FramePlace(1, depth, -1, 8000.0 / (2 * teeth), 1);
    return tags;
}

std::vector<int> Heights(int count)
{
    std::vector<int> heights;
    for (int k = 0; k < count; ++k)
        heights.push_back(6000 - 10 * k);
    return heights;
}

struct HostileFrame
{
    const char* what;
    std::string swf;
    // Why its frames are cut.
    const char* cut;
};

// Advances the page once and draws two frames into a 2048 x 1536 viewport,
// as the document player plays it: the first cut of its frames, said once.
const char* AdvanceAndDrawTwice(movie_def_impl* def)
{
    std::unique_ptr<movie_interface> root(def->create_instance());
    root->advance(0);
    for (int frame = 0; frame < 2; ++frame) {
        root->set_display_viewport(0, 0, 2048, 1536);
        root->display();
    }
    const char* cut = take_cut_note();
    EXPECT_EQ(nullptr, take_cut_note());
    return cut;
}

}  // namespace

TEST_F(HostilePageTest, FramesDrawNoMoreThanTheFrameCanHold)
{
    GlDrawing gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    const HostileFrame pages[] = {
        {"2000 clip masks over 2000 squares", TestMovie(1, MasksOverSquares(2000) + ShowFrameTag(), true),
         "more pixels than a frame draws"},
        {"a text of 25,400 zero-bit glyphs at 50 depths",
         TestMovie(1, TextOfZeroBitGlyphs(200, 20, 50) + ShowFrameTag(), true), "more glyphs than a frame draws"},
        // Teeth across the whole screen: the rasteriser walks each one's
        // height.
        {"a shape of 20,000 edges at 60 depths", TestMovie(1, Comb(10000, {6000}, 60) + ShowFrameTag(), true),
         "more pixels than a frame draws"},
        // Its tessellation is cut short at its bound, and what it made is
        // still more triangles than a frame sets up.
        {"a shape of 20,000 edges over 400 scan lines",
         TestMovie(1, Comb(10000, Heights(400), 1) + ShowFrameTag(), true), "more edges than a frame draws"},
    };
    for (const HostileFrame& page : pages) {
        SCOPED_TRACE(page.what);
        std::unique_ptr<movie_def_impl> def = Load(page.swf);
        ASSERT_NE(nullptr, def);
        EXPECT_EQ(nullptr, current_page_budget().get_note());
        // Said once for the page, whichever frames were cut.
        EXPECT_STREQ(page.cut, AdvanceAndDrawTwice(def.get()));
        def.reset();
        free_all_resource();
    }
}

TEST_F(HostilePageTest, RealFramesAreDrawnWhole)
{
    GlDrawing gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    // Masks over squares and a text of a thousand glyphs.
    std::unique_ptr<movie_def_impl> def =
        Load(TestMovie(1, MasksOverSquares(10, 2000) + TextOfZeroBitGlyphs(8, 240, 1, 3, 21) + ShowFrameTag()));
    ASSERT_NE(nullptr, def);
    std::unique_ptr<movie_interface> root(def->create_instance());
    root->advance(0);
    root->set_display_viewport(0, 0, 2048, 1536);
    root->display();
    EXPECT_FALSE(current_frame_budget().is_cut());
    EXPECT_EQ(nullptr, take_cut_note());
    root.reset();
    def.reset();
    free_all_resource();
}

// Pages whose loops turn as often as their few kilobytes say, read from the
// SWF harness's corpus (behind its choice byte): each is loaded, advanced
// once and drawn twice as the document player does it, on a 2048 x 1536 GL
// surface, and each operation stops where its meter or the frame's budget
// runs out, the page saying once which and why.
namespace {

struct CorpusPageCase
{
    const char* name;
    // The page's first cut; null for a page drawn whole.
    const char* cut;
};

}  // namespace

TEST_F(HostilePageTest, PlayingAndDrawingStopWhereTheirMetersRunOut)
{
    GlDrawing gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    const CorpusPageCase pages[] = {
        // Control tags run by every instance of a tree of sprites.
        {"repro-1024-sprites-running-200000-control-tags", "more work than an advance takes"},
        {"repro-32768-sprites-running-200000-control-tags", "more work than an advance takes"},
        // A sprite placing itself until the instances run out.
        {"repro-sprite-placing-itself-moving-2000-times", "more work than an advance takes"},
        // Every square masked anew: clears and stencil switches.
        {"repro-100-mask-changes-at-300-depths", "more draw calls than a frame makes"},
        // Sprites masking each other up to the instance cap: masks that
        // draw nothing switch the stencil for no draw call, and cost GL
        // nothing.
        {"repro-sprites-masking-each-other-to-the-instance-cap", nullptr},
        // Runs in a font the page never defines, walked and drawn as nothing.
        {"repro-300000-text-records-in-a-missing-font-at-1000-depths", "more work than a frame draws"},
        {"repro-300000-text-records-in-a-missing-font-at-60000-depths", "more work than a frame draws"},
        // Shapes of 10,000 fills of which one has a mesh, no longer walked,
        // but a draw call at each of 60,000 depths; masks ending below the
        // objects after them, no longer walked either, but each outline
        // drawn into the stencil.
        {"repro-10000-empty-fills-at-60000-depths", "more draw calls than a frame makes"},
        {"repro-12000-masks-by-12000-objects", "more draw calls than a frame makes"},
    };
    for (const CorpusPageCase& page : pages) {
        SCOPED_TRACE(page.name);
        const std::string swf = CorpusPage(page.name);
        ASSERT_FALSE(swf.empty());
        std::unique_ptr<movie_def_impl> def = Load(swf);
        ASSERT_NE(nullptr, def);
        EXPECT_EQ(nullptr, current_page_budget().get_note());
        std::unique_ptr<movie_interface> root(def->create_instance());
        root->advance(0);
        for (int frame = 0; frame < 2; ++frame) {
            gl.surface.Clear(255, 255, 255, 255);
            root->set_display_viewport(0, 0, 2048, 1536);
            root->display();
        }
        EXPECT_STREQ(page.cut, take_cut_note());
        root.reset();
        def.reset();
        free_all_resource();
    }
}

TEST_F(HostilePageTest, HostStepsStopWhereTheirMeterRunsOut)
{
    // The host asks the region of a page whose texts walk 300,000 runs at
    // each of 1,000 depths, between an advance and a frame.
    std::unique_ptr<movie_def_impl> def =
        Load(CorpusPage("repro-300000-text-records-in-a-missing-font-at-1000-depths"));
    ASSERT_NE(nullptr, def);
    std::unique_ptr<movie_interface> root(def->create_instance());
    root->advance(0);
    EXPECT_EQ(nullptr, take_cut_note());
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    root->get_my_layer_rgn(nullptr, x_min, y_min, x_max, y_max);
    EXPECT_STREQ("more work than a step takes", take_cut_note());
    root.reset();
    def.reset();
    free_all_resource();
}

TEST_F(HostilePageTest, CutFramesKeepWhatTheyDrew)
{
    GlDrawing gl(256, 192, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    // A square over the stage's top left quarter, then more glyphs than a
    // frame draws.
    std::unique_ptr<movie_def_impl> def =
        Load(TestMovie(1, FrameSquare(1, 4000) + FramePlace(1, 1) + TextOfZeroBitGlyphs(200, 20, 50, 2, 2) +
                              ShowFrameTag(),
                       true));
    ASSERT_NE(nullptr, def);
    std::unique_ptr<movie_interface> root(def->create_instance());
    root->advance(0);
    gl.surface.Clear(255, 255, 255, 255);
    root->set_display_viewport(0, 0, 256, 192);
    root->display();
    EXPECT_STREQ("more glyphs than a frame draws", take_cut_note());
    const std::vector<uint8_t> pixels = gl.surface.ReadPixels();
    // The square's colour at the middle of the quarter it covers.
    const uint8_t* square = &pixels[(static_cast<size_t>(48) * 256 + 64) * 4];
    EXPECT_EQ(0, square[0]);
    EXPECT_EQ(64, square[1]);
    EXPECT_EQ(128, square[2]);
    root.reset();
    def.reset();
    free_all_resource();
}

namespace {

void OneGlyphFont(movie_def_impl* def)
{
    ASSERT_NE(nullptr, def->get_font(1));
    EXPECT_EQ(1, def->get_font(1)->get_glyph_count());
}

struct HostileCorpusPage
{
    const char* name;
    bool loads;
    // What its reading noted (null for nothing), and why its frames were
    // cut (null when drawn whole).
    const char* note;
    const char* cut;
    // What the loaded page holds.
    std::function<void(movie_def_impl*)> check;
};

}  // namespace

// Pages whose loading loops turned as often as their bytes say while
// charging nothing: each loads within its reading's work, then plays and
// draws as the document player does.
TEST_F(HostilePageTest, PagesOfLoadingLoopsLoadWithinTheirWorkAndDraw)
{
    GlDrawing gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    const HostileCorpusPage pages[] = {
        // A glyph is tessellated for its texture within an outline's bound:
        // its image is what was made (here nothing reached the image's rows).
        {"repro-glyph-of-12000-zigzag-edges", true, "more edges than an outline tessellates", nullptr, OneGlyphFont},
        {"repro-glyph-of-40000-zigzag-edges", true, "more edges than an outline tessellates", nullptr, OneGlyphFont},
        // A hundred such glyphs are more work than reading a page takes:
        // the page, its first glyph cut short, is refused.
        {"repro-font-of-100-glyphs-of-1200-zigzag-edges", false, "more edges than an outline tessellates", nullptr,
         nullptr},
        // Gradients that bake alike share one bitmap.
        {"repro-1500-radial-gradients-of-255-stops", true, nullptr, nullptr,
         [](movie_def_impl* def) { EXPECT_EQ(1, def->get_bitmap_count()); }},
    };
    for (const HostileCorpusPage& page : pages) {
        SCOPED_TRACE(page.name);
        std::unique_ptr<movie_def_impl> def = Load(CorpusPage(page.name));
        EXPECT_EQ(page.loads, def != nullptr);
        EXPECT_STREQ(page.note, current_page_budget().get_note());
        if (def) {
            page.check(def.get());
            EXPECT_STREQ(page.cut, AdvanceAndDrawTwice(def.get()));
        }
        def.reset();
        free_all_resource();
    }
}

// Shapes whose fill has nothing to fill with: each draws nothing, never the
// fill set before it (the red square drawn first), and a picture the page
// meant to show says once why it is not shown.
namespace {

// A red square and, beside it, a square of the fill under test, on a stage
// of 4000 x 3000 twips, after the tags given.
std::string SquaresOfFills(const std::string& tags, const std::string& fill)
{
    SwfShapeRecords red(1, 0);
    red.MoveTo(200, 200, 1);
    red.RectangleTo(1800, 1800);
    SwfShapeRecords tested(1, 0);
    tested.MoveTo(2200, 200, 1);
    tested.RectangleTo(3800, 1800);
    SwfHeader header;
    header.x_max = 4000;
    header.y_max = 3000;
    const std::string bounds = SwfRect(0, 4000, 0, 3000);
    return SwfFile(header, tags +
                               DefineShapeTag(2, 1, bounds, StyleArray({SolidFillStyle({255, 0, 0}, 2)}),
                                              StyleArray({}), red) +
                               DefineShapeTag(2, 2, bounds, StyleArray({fill}), StyleArray({}), tested) +
                               FramePlace(1, 1) + FramePlace(2, 2) + ShowFrameTag() + EndTag());
}

std::string FillOfBitmap7()
{
    return BitmapFillStyle(0x41, 7, SwfMatrixFields());
}

// The JPEG without its quantisation tables: its header reads, its image
// does not decode.
std::string WithoutQuantisationTables(const std::string& jpeg)
{
    std::string kept = jpeg.substr(0, 2);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at + 1]) != 0xDA) {
        const size_t length = (static_cast<size_t>(static_cast<uint8_t>(jpeg[at + 2])) << 8 |
                               static_cast<uint8_t>(jpeg[at + 3])) + 2;
        if (static_cast<uint8_t>(jpeg[at + 1]) != 0xDB)
            kept += jpeg.substr(at, length);
        at += length;
    }
    return kept + jpeg.substr(at);
}

struct EmptyFill
{
    const char* what;
    std::string swf;
    // What the frames say, once; null for nothing.
    const char* cut;
    // The page's memory has no room left when it is drawn.
    bool no_room = false;
};

}  // namespace

TEST_F(HostilePageTest, FillsWithNothingToFillDrawNothing)
{
    GlDrawing gl(256, 192, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    TempFolder folder;
    const std::string jpeg = CjpegOf(folder, 64, 48);
    ASSERT_FALSE(jpeg.empty());
    const EmptyFill fills[] = {
        {"a bitmap the page never defines", CorpusPage("repro-shape-filled-with-a-bitmap-the-page-lacks"),
         "a fill of a picture the page does not hold"},
        {"a focal gradient",
         SquaresOfFills("", GradientFillStyle(0x13, SwfMatrixFields(), {{0, {0, 0, 255}}}, 2) + U16(0)), nullptr},
        {"a fill of no known kind", SquaresOfFills("", U8(0x20)), nullptr},
        // Said when the page was read.
        {"a CMYK JPEG", SquaresOfFills(SwfTag(21, U16(7) + ProgressiveJpeg(64, 48, 4, 0)), FillOfBitmap7()), nullptr},
        {"a lossless picture whose data ends early",
         SquaresOfFills(SwfTag(20, U16(7) + U8(5) + U16(100) + U16(100) + Deflate(std::string(39000, 'x'))),
                        FillOfBitmap7()),
         "a picture whose data ends before its pixels do"},
        {"a JPEG without its quantisation tables",
         SquaresOfFills(SwfTag(21, U16(7) + WithoutQuantisationTables(jpeg)), FillOfBitmap7()),
         "a JPEG the engine cannot decode"},
        {"a JPEG the page has no room left for", SquaresOfFills(SwfTag(21, U16(7) + jpeg), FillOfBitmap7()),
         kMorePictures, true},
    };
    for (const EmptyFill& fill : fills) {
        SCOPED_TRACE(fill.what);
        std::unique_ptr<movie_def_impl> def = Load(fill.swf);
        ASSERT_NE(nullptr, def);
        page_budget& budget = current_page_budget();
        if (fill.no_room) {
            ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken()));
        }
        std::unique_ptr<movie_interface> root(def->create_instance());
        root->advance(0);
        for (int frame = 0; frame < 2; ++frame) {
            gl.surface.Clear(255, 255, 255, 255);
            root->set_display_viewport(0, 0, 256, 192);
            root->display();
            const std::vector<uint8_t> pixels = gl.surface.ReadPixels();
            const auto at = [&pixels](int x, int y) { return &pixels[(static_cast<size_t>(y) * 256 + x) * 4]; };
            // The middles of the red square and of the one beside it, and
            // the stage below them, where nothing is drawn.
            EXPECT_EQ(255, at(64, 64)[0]);
            EXPECT_EQ(0, at(64, 64)[1]);
            EXPECT_EQ(0, std::memcmp(at(192, 64), at(128, 160), 4)) << "frame " << frame;
        }
        EXPECT_STREQ(fill.cut, take_cut_note());
        root.reset();
        def.reset();
        free_all_resource();
    }
}

// Pages of a large picture or many glyphs: all they hold is counted in the
// page's memory, which holds no more than it may; a picture shown holds
// its texture and nothing more, glyph textures the driver's copy with
// their pixels.
namespace {

// A font of `count` glyphs of 8 to 16 strokes across the em square, as
// CJK glyphs fill it, each of its own.
std::vector<GlyphOutline> StrokeGlyphs(int count)
{
    uint32_t seed = 3200;
    const auto next = [&seed](int low, int high) {
        seed = seed * 1103515245 + 12345;
        return low + static_cast<int>((seed >> 8) % static_cast<uint32_t>(high - low + 1));
    };
    std::vector<GlyphOutline> glyphs(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        GlyphOutline& glyph = glyphs[static_cast<size_t>(i)];
        glyph.code = 0x4E00 + i;
        glyph.advance = 1024;
        for (int stroke = next(8, 16); stroke > 0; --stroke) {
            const bool across = next(0, 1) == 0;
            const int thick = next(50, 80);
            const int x0 = across ? next(60, 500) : next(80, 900);
            const int y0 = across ? next(-900, -120) : next(-920, -500);
            const int x1 = across ? next(x0 + 200, 960) : x0 + thick;
            const int y1 = across ? y0 + thick : next(y0 + 200, -60);
            const auto point = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
            for (const std::string& command : {"M " + point(x0, y0), "L " + point(x1, y0), "L " + point(x1, y1),
                                               "L " + point(x0, y1), "L " + point(x0, y0)})
                glyph.commands.push_back(command);
        }
    }
    return glyphs;
}

std::string PageOfStrokeGlyphs(int count)
{
    const std::vector<GlyphOutline> glyphs = StrokeGlyphs(count);
    std::vector<int> text;
    for (int i = 0; i < 200; ++i)
        text.push_back(i * (count - 1) / 199);
    SwfPlace place;
    place.character_id = 2;
    return TestMovie(1, DefineFont2Tag(48, 1, "CJK", glyphs, true) +
                            DefineTextTag(11, 2, 1, 240, 100, 1000, {0, 0, 0}, glyphs, text) + PlaceObject2Tag(place) +
                            ShowFrameTag(),
                     true);
}

struct HeavyPage
{
    const char* what;
    std::string swf;
    // What the page's memory must hold for it once drawn.
    std::function<int64_t(movie_def_impl*)> held;
};

// Every picture drawn holds its texture alone, and the account holds each.
int64_t PictureTextures(movie_def_impl* def)
{
    int64_t textures = 0;
    for (int i = 0; i < def->get_bitmap_count(); ++i) {
        const bitmap_info* bi = def->get_bitmap_info(i);
        EXPECT_NE(0u, bi->m_texture_id) << i;
        EXPECT_EQ(nullptr, bi->m_pixels) << i;
        textures += int64_t(bi->m_texture_width) * bi->m_texture_height * 4;
    }
    return textures;
}

// Glyph textures held with the driver's copy.
int64_t GlyphTextures(movie_def_impl* def)
{
    EXPECT_GT(def->get_bitmap_count(), 100);
    return def->get_bitmap_count() * (int64_t(256) * 256 + coverage_texture_bytes(256, 256));
}

}  // namespace

TEST_F(HostilePageTest, PagesOfLargePicturesAndManyGlyphsHoldWhatTheirMemoryHolds)
{
    GlDrawing gl(512, 384, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    const HeavyPage pages[] = {
        {"a 4096 x 4000 picture under 6,000 shapes", CorpusPage("repro-4096x4000-palette-picture-under-6000-shapes"),
         PictureTextures},
        {"a font of 3,200 glyphs of strokes", PageOfStrokeGlyphs(3200), GlyphTextures},
    };
    for (const HeavyPage& page : pages) {
        SCOPED_TRACE(page.what);
        std::unique_ptr<movie_def_impl> def = Load(page.swf);
        ASSERT_NE(nullptr, def);
        std::unique_ptr<movie_interface> root(def->create_instance());
        root->advance(0);
        for (int frame = 0; frame < 2; ++frame) {
            root->set_display_viewport(0, 0, 512, 384);
            root->display();
        }
        const page_budget& budget = current_page_budget();
        EXPECT_GE(budget.get_memory_taken(), page.held(def.get()));
        EXPECT_LE(budget.get_memory_peak(), page_budget::k_max_memory);
        take_cut_note();
        root.reset();
        def.reset();
        free_all_resource();
    }
}

// Pages that hand GL far more than their bytes: lines drawn segment by
// segment, draw calls changing state, masks switching the stencil,
// pictures uploaded, outlines tessellated at scale after scale. Each is
// loaded, advanced and drawn twice as the document player draws it, with
// a CPU clock that never moves: what GL will do is charged as it is
// handed over, and the charge named is the one that cuts.
namespace {

// The GL handler, counting the line strips it is handed.
class LineCountingGl : public ogl_render_handler
{
public:
    void draw_line_strip(const void* coords, int vertex_count, swf_color color) override
    {
        ++strips;
        ogl_render_handler::draw_line_strip(coords, vertex_count, color);
    }

    int strips = 0;
};

struct GlWorkPage
{
    const char* name;
    // The first cut of its frames.
    const char* cut;
    // The line strips its frames may hand GL; -1 for any.
    int line_strips = -1;
};

}  // namespace

TEST_F(HostilePageTest, FramesStopWhereWhatTheyHandGlRunsOut)
{
    GlDrawing<LineCountingGl> gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    const GlWorkPage pages[] = {
        // Every segment a quad of its own at the width GL draws, where
        // segments overlap too: a strip of them past the frame's pixels is
        // not handed GL at all.
        {"repro-2000-full-screen-wide-segments-at-10-depths", "more pixels than a frame draws", 0},
        {"repro-72-full-screen-wide-segments-at-8-depths", "more pixels than a frame draws", 0},
        // A pixel-wide segment across the screen costs its length on the
        // rasteriser's line path.
        {"repro-2000-full-screen-hairline-segments-at-10-depths", "more pixels than a frame draws", 0},
        // Short segments by the million: each set up on the drawing thread.
        {"repro-100000-short-segments-at-20-depths", "more edges than a frame draws"},
        // Teeth across the stage: the rasteriser walks each one's height.
        {"repro-comb-of-2000-teeth-across-the-stage-at-60-depths", "more pixels than a frame draws"},
        // A draw call for each of a shape's fills.
        {"repro-shape-of-2000-squares-of-their-own-colours-at-255-depths", "more draw calls than a frame makes"},
        // Draw calls alike, and each with a colour transform or a texture
        // of its own: the more each changes, the fewer a frame makes.
        {"repro-255-sprites-of-255-squares-alike", "more draw calls than a frame makes"},
        {"repro-255-sprites-of-255-squares-changing-colour", "more draw calls than a frame makes"},
        {"repro-4095-sprites-of-15-squares-changing-colour", "more draw calls than a frame makes"},
        {"repro-255-sprites-of-255-squares-of-two-pictures-in-turn", "more draw calls than a frame makes"},
        // Masks switching the stencil in and out around every square.
        {"repro-100-mask-changes-at-300-depths", "more draw calls than a frame makes"},
        // Masks of two specks at the stage's corners clear the stencil over
        // the whole stage.
        {"repro-300-corner-to-corner-masks-over-a-square-each", "more pixels than a frame draws"},
        // Triangles of a fraction of a pixel: their vertices.
        {"repro-comb-of-20000-teeth-2-pixels-high-at-120-depths", "more edges than a frame draws"},
        // Every pixel of the stage sampling a picture, eight times over.
        {"repro-picture-filling-the-stage-at-8-depths", "more pixels than a frame draws"},
        // A glyph texture bound for most of 3,200 glyphs, each a draw call:
        // a dense text of a large font, drawn whole.
        {"repro-text-of-3200-distinct-full-glyphs", nullptr},
        // An outline tessellated at 31 scales: each far more than one
        // outline's tessellation holds.
        {"repro-85000-coincident-squares-at-31-scale-bands", "more edges than an outline tessellates"},
        // Chords crossing hundreds of others between two scan lines: the
        // sweep's trapezoids overlap far past the box they lie in.
        {"repro-1500-chords-crossing-between-the-stage-edges", "more pixels than a frame draws"},
        // A star of chords cut short at its tessellation's bound: 259,000
        // triangles of a few pixels, each set up and binned by the drawing
        // thread, are more than it draws.
        {"repro-star-of-1500-full-screen-chords", "more edges than a frame draws"},
        // Nested masks of curves, each drawn into the stencil for the
        // square inside them all.
        {"repro-255-nested-curved-masks", "more edges than a frame draws"},
        // Lines of 64 fonts, binding another glyph texture at almost every
        // glyph, and a gradient texture bound for each of 1,000 squares:
        // new fragment states, each at what it costs a first frame.
        {"repro-64-fonts-of-12-glyphs-at-9-sizes", "more draw calls than a frame makes"},
        {"repro-1000-linear-gradients", "more draw calls than a frame makes"},
    };
    for (const GlWorkPage& page : pages) {
        SCOPED_TRACE(page.name);
        const std::string swf = CorpusPage(page.name);
        ASSERT_FALSE(swf.empty());
        std::unique_ptr<movie_def_impl> def = Load(swf);
        ASSERT_NE(nullptr, def);
        gl.handler().strips = 0;
        EXPECT_STREQ(page.cut, AdvanceAndDrawTwice(def.get()));
        if (page.line_strips >= 0) {
            EXPECT_LE(gl.handler().strips, page.line_strips);
        }
        def.reset();
        free_all_resource();
    }
}

TEST_F(HostilePageTest, RegionQueriesStopWhereTheirTessellationRunsOut)
{
    // The host asks the region of 31 placements of an outline of 340,000
    // edges at scales 1.5 apart, each a mesh set of its own, in two steps.
    std::unique_ptr<movie_def_impl> def = Load(CorpusPage("repro-85000-coincident-squares-at-31-scale-bands"));
    ASSERT_NE(nullptr, def);
    std::unique_ptr<movie_interface> root(def->create_instance());
    root->advance(0);
    for (int step = 0; step < 2; ++step) {
        current_step_work().start();
        float x_min = 0, y_min = 0, x_max = 0, y_max = 0;
        root->get_my_layer_rgn(nullptr, x_min, y_min, x_max, y_max);
        EXPECT_STREQ("more work than a step takes", current_step_work().get_stop_reason()) << step;
        // What the steps made is kept within the cache, and charged.
        EXPECT_LE(current_mesh_cache().get_bytes(), mesh_cache::k_max_bytes) << step;
    }
    root.reset();
    def.reset();
    free_all_resource();
    EXPECT_EQ(0, current_mesh_cache().get_bytes());
}

// Pages that make the engine hold memory while they play: instances by the
// ten thousand, outlines whose tessellation holds tens of megabytes while it
// runs. What they hold is counted in the page's memory, and where the
// account has no room left they stop there, saying why.
namespace {

struct MemoryPage
{
    const char* what;
    const char* name;
    // The room the page's memory has left once the page is read; negative
    // for all of it.
    int64_t room;
    // The first cut of its advance and two frames.
    const char* cut;
    // What the page's memory holds after them, at least.
    int64_t held;
};

}  // namespace

TEST_F(HostilePageTest, WhatPagesMakeAsTheyPlayIsCountedInTheirMemory)
{
    GlDrawing gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    // Past those any page may make.
    const int64_t instances = (65535 - static_cast<int64_t>(engine_context::k_uncounted_instances)) *
                              static_cast<int64_t>(sizeof(sprite_instance));
    const MemoryPage pages[] = {
        {"65,535 sprite instances", "repro-65535-sprite-instances", -1, nullptr, instances},
        {"65,535 sprite instances in 1 MB", "repro-65535-sprite-instances", 1 << 20, "more than a page holds in memory",
         0},
        {"a comb of 80,000 edges in 1 MB", "repro-comb-of-40000-teeth-across-the-stage", 1 << 20,
         "more edges than an outline tessellates", 0},
    };
    for (const MemoryPage& page : pages) {
        SCOPED_TRACE(page.what);
        std::unique_ptr<movie_def_impl> def = Load(CorpusPage(page.name));
        ASSERT_NE(nullptr, def);
        page_budget& budget = current_page_budget();
        if (page.room >= 0) {
            ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken() - page.room));
        }
        EXPECT_STREQ(page.cut, AdvanceAndDrawTwice(def.get()));
        EXPECT_GE(budget.get_memory_taken(), page.held);
        EXPECT_LE(budget.get_memory_peak(), page_budget::k_max_memory);
        def.reset();
        free_all_resource();
    }
}

// Pages whose frames make large pictures: each frame makes what it shows
// charged to its meter, lifted by the pictures it makes no further than a
// frame may go, on a clock that never moves; what a picture's making takes
// of the frame, the frame draws less beside it.
namespace {

struct PictureMakingPage
{
    const char* name;
    // Frames played, each advanced by a frame's time and drawn.
    int frames;
    // The first cut of its frames; null for none.
    const char* cut;
    // The pictures with a texture after the first frame and after the last.
    int textured_first;
    int textured;
};

int TexturedBitmaps(movie_def_impl* def)
{
    int textured = 0;
    for (int i = 0; i < def->get_bitmap_count(); ++i)
        textured += def->get_bitmap_info(i)->m_texture_id != 0 ? 1 : 0;
    return textured;
}

}  // namespace

TEST_F(HostilePageTest, FramesMakeTheirPicturesWithinWhatAFrameMayTake)
{
    GlDrawing gl(2048, 1536, &m_handler);
    ASSERT_TRUE(gl.surface.ok());
    const PictureMakingPage pages[] = {
        // A new texture of the largest size in the first frame; each later
        // picture decoded into the texture of the one before.
        {"repro-12-flat-4096-square-jpegs-one-a-frame", 12, nullptr, 1, 1},
        // The picture's making beside 4,096 draw calls.
        {"repro-noisy-3800-square-jpeg-under-4096-placements", 2, nullptr, 1, 1},
        // Seventeen new textures in the first frame.
        {"repro-17-pictures-of-1024-square-drawn-at-once", 2, nullptr, 17, 17},
        // The picture made in the first frame, the shapes above it drawn
        // with what the frame has left.
        {"repro-4096x4000-palette-picture-under-6000-shapes", 2, "more edges than a frame draws", 1, 1},
    };
    const int64_t most = work_meter::k_max_turns + frame_budget::k_max_granted_turns;
    for (const PictureMakingPage& page : pages) {
        SCOPED_TRACE(page.name);
        std::unique_ptr<movie_def_impl> def = Load(CorpusPage(page.name));
        ASSERT_NE(nullptr, def);
        EXPECT_EQ(nullptr, current_page_budget().get_note());
        std::unique_ptr<movie_interface> root(def->create_instance());
        root->advance(0);
        for (int frame = 0; frame < page.frames; ++frame) {
            if (frame > 0)
                root->advance(1 / def->get_frame_rate());
            root->set_display_viewport(0, 0, 2048, 1536);
            root->display();
            EXPECT_LE(current_frame_budget().work().get_turns(), most) << "frame " << frame;
            if (frame == 0) {
                EXPECT_EQ(page.textured_first, TexturedBitmaps(def.get()));
            }
        }
        EXPECT_STREQ(page.cut, take_cut_note());
        EXPECT_EQ(page.textured, TexturedBitmaps(def.get()));
        root.reset();
        def.reset();
        free_all_resource();
    }
}
