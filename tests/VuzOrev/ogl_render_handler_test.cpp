#include "VuzOrev/ogl_render_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/create_movie.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "base/cpu_time.h"
#include "tests/VuzOrev/gl_test_surface.h"
#include "tests/VuzOrev/swf_shape_writer.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// The stage: 200 x 150 pixels drawn 1:1.
constexpr int k_width = 200;
constexpr int k_height = 150;

using Polygon = std::vector<std::pair<double, double>>;

// A filled outline both as shape records and as a polygon for the
// reference raster (curves flattened finely).
struct TestShape
{
    SwfRgba color;
    SwfShapeRecords records{1, 0};
    Polygon polygon;

    TestShape(SwfRgba c, int x, int y) : color(c)
    {
        records.MoveTo(x, y, 1);
        polygon.emplace_back(x, y);
    }
    TestShape& Line(int x, int y)
    {
        records.LineTo(x, y);
        polygon.emplace_back(x, y);
        return *this;
    }
    TestShape& Curve(int cx, int cy, int ax, int ay)
    {
        const auto start = polygon.back();
        records.CurveTo(cx, cy, ax, ay);
        for (int i = 1; i <= 256; ++i) {
            const double t = i / 256.0;
            const double u = 1 - t;
            polygon.emplace_back(u * u * start.first + 2 * u * t * cx + t * t * ax,
                                 u * u * start.second + 2 * u * t * cy + t * t * ay);
        }
        return *this;
    }
    std::string Tag(int id)
    {
        return DefineShapeTag(32, id, SwfRect(0, 4000, 0, 3000), StyleArray({SolidFillStyle(color, 32)}),
                              StyleArray({}), records);
    }
};

// Even-odd test of a point against a polygon.
bool Inside(const Polygon& polygon, double x, double y)
{
    bool inside = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const auto& a = polygon[i];
        const auto& b = polygon[j];
        if ((a.second > y) != (b.second > y) &&
            x < (b.first - a.first) * (y - a.second) / (b.second - a.second) + a.first)
            inside = !inside;
    }
    return inside;
}

std::string Place(int id, int depth, int clip_depth = -1)
{
    SwfPlace place;
    place.character_id = id;
    place.depth = depth;
    place.clip_depth = clip_depth;
    return PlaceObject2Tag(place);
}

std::string Rect(int id, SwfRgba c, int x0, int y0, int x1, int y1, const std::string& fill = "")
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(x0, y0, 1);
    records.LineTo(x1, y0);
    records.LineTo(x1, y1);
    records.LineTo(x0, y1);
    records.LineTo(x0, y0);
    return DefineShapeTag(32, id, SwfRect(x0, x1, y0, y1),
                          StyleArray({fill.empty() ? SolidFillStyle(c, 32) : fill}), StyleArray({}), records);
}

class OglRenderTest : public ::testing::Test
{
protected:
    OglRenderTest() : m_surface(k_width, k_height) { set_render_handler(&m_handler); }
    ~OglRenderTest() override
    {
        m_root.reset();
        free_all_resource();
        m_handler.reset_all_texture();
        m_handler.free_all_texture();
    }

    // Loads a one-frame movie on white and draws it; the pixels, top first.
    std::vector<uint8_t> Draw(const std::string& tags)
    {
        return DrawFile(SwfFile(Header(), SetBackgroundColorTag(255, 255, 255) + tags + ShowFrameTag() + EndTag()));
    }

    // Loads a whole SWF file, shows its first frame and draws it.
    std::vector<uint8_t> DrawFile(std::string swf)
    {
        m_def.reset(create_movie_mem(&swf[0], static_cast<int>(swf.size())));
        EXPECT_NE(nullptr, m_def);
        if (!m_def)
            return {};
        m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
        m_root->advance(0);
        m_surface.Clear(0, 0, 0, 0);
        m_root->display();
        return m_surface.ReadPixels();
    }

    static SwfHeader Header()
    {
        SwfHeader header;
        header.x_max = k_width * 20;
        header.y_max = k_height * 20;
        return header;
    }

    static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return &pixels[(static_cast<size_t>(y) * k_width + static_cast<size_t>(x)) * 4];
    }

    static bool Near(const uint8_t* p, SwfRgba c, int tolerance)
    {
        return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance &&
               std::abs(p[2] - c.b) <= tolerance;
    }

    GlTestSurface m_surface;
    engine_context m_context;
    engine_scope m_scope{&m_context};
    ogl_render_handler m_handler;
    std::unique_ptr<movie_def_impl> m_def;
    std::unique_ptr<movie_root> m_root;
};

}  // namespace

// Files laid out field by field here, as other tools write them, rather than
// by the tag writers: a 200 x 150 pixel white stage, one frame.
std::string HandWrittenFile(const std::string& tags)
{
    const std::string body = SwfRect(0, k_width * 20, 0, k_height * 20) + U16(24 << 8) + U16(1) +
                             SwfTag(9, "\xff\xff\xff") + tags + SwfTag(1, "") + SwfTag(0, "");
    return "FWS" + U8(8) + U32(static_cast<uint32_t>(8 + body.size())) + body;
}

// PlaceObject2 of a character at a depth: HasCharacter, HasMatrix, identity.
std::string PlaceAt(int id, int depth)
{
    return SwfTag(26, U8(0x06) + U16(depth) + U16(id) + U8(0));
}

// SHAPE records of one closed square path from (0, 0) to (side, side) in
// fill style 0 = 1, with no line style bits; 14-bit fields.
std::string SquareRecords(int side)
{
    SwfBitWriter bits;
    bits.Ub(0x10, 8);                           // NumFillBits 1, NumLineBits 0
    bits.Ub(0, 1);                              // style change record
    bits.Ub(0b00011, 5);                        // StateFillStyle0, StateMoveTo
    bits.Ub(14, 5);                             // MoveBits
    bits.Sb(0, 14);
    bits.Sb(0, 14);
    bits.Ub(1, 1);                              // FillStyle0
    const int steps[][2] = {{side, 0}, {0, side}, {-side, 0}, {0, -side}};
    for (const auto& step : steps) {
        bits.Ub(0b11, 2);                       // straight edge
        bits.Ub(12, 4);                         // NumBits - 2
        bits.Ub(0, 1);                          // not a general line
        bits.Ub(step[0] == 0 ? 1 : 0, 1);       // VertLineFlag
        bits.Sb(step[0] == 0 ? step[1] : step[0], 14);
    }
    bits.Ub(0, 6);                              // end of shape
    return bits.Bytes();
}

// DefineShape of a square filled with a clipped bitmap scaled by `scale`.
std::string BitmapSquare(int shape_id, int bitmap_id, int side, double scale)
{
    SwfBitWriter matrix;
    matrix.Ub(1, 1);                            // HasScale
    matrix.Ub(28, 5);
    matrix.Sb(static_cast<int32_t>(scale * 65536), 28);
    matrix.Sb(static_cast<int32_t>(scale * 65536), 28);
    matrix.Ub(0, 1);                            // no rotation
    matrix.Ub(0, 5);                            // no translation
    const std::string fills = U8(1) + U8(0x41) + U16(bitmap_id) + matrix.Bytes();
    return SwfTag(2, U16(shape_id) + SwfRect(0, side, 0, side) + fills + U8(0) + SquareRecords(side));
}

TEST_F(OglRenderTest, HandWrittenTextWithColourAndAlpha)
{
    ASSERT_TRUE(m_surface.ok());
    // DefineFont: one glyph, the em square above the baseline.
    SwfBitWriter glyph;
    glyph.Ub(0x10, 8);
    glyph.Ub(0, 1);
    glyph.Ub(0b00011, 5);
    glyph.Ub(12, 5);
    glyph.Sb(0, 12);
    glyph.Sb(-1024, 12);
    glyph.Ub(1, 1);
    const int steps[][2] = {{1024, 0}, {0, 1024}, {-1024, 0}, {0, -1024}};
    for (const auto& step : steps) {
        glyph.Ub(0b11, 2);
        glyph.Ub(10, 4);
        glyph.Ub(0, 1);
        glyph.Ub(step[0] == 0 ? 1 : 0, 1);
        glyph.Sb(step[0] == 0 ? step[1] : step[0], 12);
    }
    glyph.Ub(0, 6);
    const std::string font = SwfTag(10, U16(1) + U16(2) + glyph.Bytes());
    // DefineText2: font 1, RGBA (0, 0, 255, 128), at (1000, 2500) twips,
    // 1000 twips high; one glyph entry of 1-bit index and 12-bit advance.
    SwfBitWriter entry;
    entry.Ub(0, 1);
    entry.Sb(1024, 12);
    const std::string text = SwfTag(33, U16(2) + SwfRect(0, 1000, -1000, 0) + U8(0) + U8(1) + U8(12) + U8(0x8F) +
                                            U16(1) + U8(0) + U8(0) + U8(255) + U8(128) + U16(1000) + U16(2500) +
                                            U16(1000) + U8(1) + entry.Bytes() + U8(0));
    const std::vector<uint8_t> pixels = DrawFile(HandWrittenFile(font + text + PlaceAt(2, 1)));
    ASSERT_FALSE(pixels.empty());
    // The glyph covers 50..100 x 75..125 px: half blue over white.
    EXPECT_TRUE(Near(At(pixels, 75, 100), {127, 127, 255}, 3))
        << int(At(pixels, 75, 100)[0]) << "," << int(At(pixels, 75, 100)[1]) << "," << int(At(pixels, 75, 100)[2]);
    EXPECT_TRUE(Near(At(pixels, 75, 60), {255, 255, 255}, 0));
    EXPECT_TRUE(Near(At(pixels, 120, 100), {255, 255, 255}, 0));
}

TEST_F(OglRenderTest, HandWrittenLosslessAndJpegBitmapFills)
{
    ASSERT_TRUE(m_surface.ok());
    // DefineBitsLossless, format 5 (reserved, R, G, B): 4 x 4 in quadrants
    // red, green / blue, yellow.
    std::string argb;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const int quadrant = (y / 2) * 2 + x / 2;
            const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
            argb += U8(0) + U8(colours[quadrant][0]) + U8(colours[quadrant][1]) + U8(colours[quadrant][2]);
        }
    }
    const std::string lossless = SwfTag(20, U16(3) + U8(5) + U16(4) + U16(4) + Deflate(argb));
    // DefineBitsJPEG2: a 16 x 16 JPEG of one colour, as ffmpeg writes it.
    TempFolder folder;
    const std::string jpeg_path = folder / "colour.jpg";
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "color=c=0x2040e0:s=16x16", "-frames:v", "1", jpeg_path}));
    const std::string jpeg = SwfTag(21, U16(5) + ReadWholeFile(jpeg_path));
    // Each bitmap over a 2000-twip square: 100 x 100 px; the JPEG one is
    // placed second and moved right by a matrix of its own.
    SwfBitWriter right;
    right.Ub(0, 1);
    right.Ub(0, 1);
    right.Ub(13, 5);
    right.Sb(2000, 13);
    right.Sb(0, 13);
    const std::string place_right = SwfTag(26, U8(0x06) + U16(2) + U16(6) + right.Bytes());
    const std::vector<uint8_t> pixels = DrawFile(HandWrittenFile(lossless + jpeg + BitmapSquare(4, 3, 2000, 500) +
                                                                 BitmapSquare(6, 5, 2000, 125) + PlaceAt(4, 1) +
                                                                 place_right));
    ASSERT_FALSE(pixels.empty());
    const struct
    {
        int x, y;
        SwfRgba colour;
        int tolerance;
    } expected[] = {
        {25, 25, {255, 0, 0}, 8},   {75, 25, {0, 255, 0}, 8},     {25, 75, {0, 0, 255}, 8},
        {75, 75, {255, 255, 0}, 8}, {150, 50, {32, 64, 224}, 12}, {150, 125, {255, 255, 255}, 0},
    };
    for (const auto& e : expected) {
        const uint8_t* p = At(pixels, e.x, e.y);
        EXPECT_TRUE(Near(p, e.colour, e.tolerance))
            << e.x << "," << e.y << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
}

TEST_F(OglRenderTest, ShapesAgreeWithAReferenceRaster)
{
    ASSERT_TRUE(m_surface.ok());
    std::vector<TestShape> shapes;
    shapes.emplace_back(SwfRgba{220, 30, 30}, 200, 200);
    shapes.back().Line(1800, 200).Line(1800, 1200).Line(200, 1200).Line(200, 200);
    shapes.emplace_back(SwfRgba{30, 160, 60}, 2200, 400);
    shapes.back().Line(3800, 400).Line(3000, 2600).Line(2200, 400);
    shapes.emplace_back(SwfRgba{40, 60, 200}, 400, 1600);
    shapes.back().Curve(1200, 3400, 2000, 1600).Line(400, 1600);
    shapes.emplace_back(SwfRgba{200, 160, 20}, 2400, 2800);
    shapes.back().Curve(3000, 1800, 3600, 2800).Curve(3000, 2400, 2400, 2800);
    std::string tags;
    for (size_t i = 0; i < shapes.size(); ++i)
        tags += shapes[i].Tag(static_cast<int>(i) + 1) + Place(static_cast<int>(i) + 1, static_cast<int>(i) + 1);
    const std::vector<uint8_t> pixels = Draw(tags);
    ASSERT_FALSE(pixels.empty());

    int agree = 0;
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            SwfRgba expected{255, 255, 255};
            for (const TestShape& shape : shapes) {
                if (Inside(shape.polygon, (x + 0.5) * 20, (y + 0.5) * 20))
                    expected = shape.color;
            }
            agree += Near(At(pixels, x, y), expected, 8) ? 1 : 0;
        }
    }
    EXPECT_GE(agree, k_width * k_height * 98 / 100) << agree << " of " << k_width * k_height;
}

TEST_F(OglRenderTest, ClipDepthLeavesNothingOutsideTheMask)
{
    ASSERT_TRUE(m_surface.ok());
    // Mask 50..150 x 50..100 px over depths 2 and 3; a red page at depth 2;
    // an unmasked blue corner at depth 4.
    const std::vector<uint8_t> pixels =
        Draw(Rect(1, {0, 0, 0}, 1000, 1000, 3000, 2000) + Rect(2, {255, 0, 0}, 0, 0, 4000, 3000) +
             Rect(3, {0, 0, 255}, 0, 0, 400, 400) + Place(1, 1, 3) + Place(2, 2) + Place(3, 4));
    ASSERT_FALSE(pixels.empty());
    int red_outside = 0;
    int red_inside = 0;
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            const bool red = Near(At(pixels, x, y), {255, 0, 0}, 8);
            const bool in_mask = x >= 50 && x < 150 && y >= 50 && y < 100;
            red_outside += red && !in_mask ? 1 : 0;
            red_inside += red && in_mask ? 1 : 0;
        }
    }
    EXPECT_EQ(0, red_outside);
    EXPECT_EQ(100 * 50, red_inside);
    EXPECT_TRUE(Near(At(pixels, 5, 5), {0, 0, 255}, 8));
    EXPECT_TRUE(Near(At(pixels, 190, 140), {255, 255, 255}, 8));
}

TEST_F(OglRenderTest, MasksSharedByManyObjectsClipEachOfThem)
{
    ASSERT_TRUE(m_surface.ok());
    // Mask A (left 120 px) clips depths up to 9; mask B (top 80 px, over A)
    // up to 5. Squares: 3 under A, 5 under A and B, 7 under A again after B
    // ended, 10 unmasked; each overlaps the ones before.
    struct Square
    {
        int depth;
        SwfRgba color;
        int x0, y0, x1, y1;
        bool a, b;
    };
    const Square squares[] = {
        {3, {255, 0, 0}, 0, 0, 100, 100, true, false},
        {5, {0, 255, 0}, 40, 40, 160, 140, true, true},
        {7, {0, 0, 255}, 80, 60, 200, 150, true, false},
        {10, {255, 0, 255}, 170, 0, 200, 30, false, false},
    };
    std::string tags = Rect(1, {0, 0, 0}, 0, 0, 2400, 3000) + Rect(2, {0, 0, 0}, 0, 0, 4000, 1600) +
                       Place(1, 1, 9) + Place(2, 4, 5);
    int id = 10;
    for (const Square& q : squares) {
        tags += Rect(id, q.color, q.x0 * 20, q.y0 * 20, q.x1 * 20, q.y1 * 20) + Place(id, q.depth);
        ++id;
    }
    const std::vector<uint8_t> pixels = Draw(tags);
    ASSERT_FALSE(pixels.empty());
    int wrong = 0;
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            SwfRgba expected = {255, 255, 255};
            for (const Square& q : squares) {
                const bool covered = x >= q.x0 && x < q.x1 && y >= q.y0 && y < q.y1 && (!q.a || x < 120) &&
                                     (!q.b || y < 80);
                if (covered)
                    expected = q.color;
            }
            wrong += Near(At(pixels, x, y), expected, 8) ? 0 : 1;
        }
    }
    EXPECT_EQ(0, wrong);
}

TEST_F(OglRenderTest, GradientsAndAlphaFill)
{
    ASSERT_TRUE(m_surface.ok());
    // A red-to-blue linear gradient spanning the page's width, and a
    // half-transparent red bar over it at the bottom.
    SwfMatrixFields span;
    span.scale_x = 4000.0 / 32768;
    span.scale_y = 3000.0 / 32768;
    span.translate_x = 2000;
    span.translate_y = 1500;
    const std::string gradient =
        GradientFillStyle(0x10, span, {{0, {255, 0, 0, 255}}, {255, {0, 0, 255, 255}}}, 32);
    const std::vector<uint8_t> pixels = Draw(Rect(1, {}, 0, 0, 4000, 3000, gradient) +
                                             Rect(2, {255, 0, 0, 128}, 0, 2600, 4000, 3000) + Place(1, 1) +
                                             Place(2, 2));
    ASSERT_FALSE(pixels.empty());
    for (int x = 0; x < k_width; x += 7) {
        // The texel the pixel centre falls in, and the colour baked there.
        const int texel = static_cast<int>((x + 0.5) * 256 / k_width);
        const double f = texel / 255.0;
        const SwfRgba expected{static_cast<int>(std::lround(255 * (1 - f))), 0,
                               static_cast<int>(std::lround(255 * f))};
        EXPECT_TRUE(Near(At(pixels, x, 40), expected, 3))
            << x << ": " << int(At(pixels, x, 40)[0]) << "," << int(At(pixels, x, 40)[2]);
    }
    // Half red over the gradient's left end (red) and right end (blue).
    EXPECT_TRUE(Near(At(pixels, 0, 145), {255, 0, 0}, 3));
    EXPECT_TRUE(Near(At(pixels, 199, 145), {128, 0, 127}, 3))
        << int(At(pixels, 199, 145)[0]) << "," << int(At(pixels, 199, 145)[2]);
}

TEST_F(OglRenderTest, LinesAreStrokedWithTheirStyle)
{
    ASSERT_TRUE(m_surface.ok());
    // A 3-pixel black line across the page at y = 50 px, no fill.
    SwfShapeRecords records(0, 1);
    records.MoveTo(200, 1010, -1, -1, 1);
    records.LineTo(3800, 1010);
    const std::vector<uint8_t> pixels =
        Draw(DefineShapeTag(32, 1, SwfRect(200, 3800, 1000, 1020), StyleArray({}),
                            StyleArray({LineStyleRecord(60, {0, 0, 0}, 32)}), records) +
             Place(1, 1));
    ASSERT_FALSE(pixels.empty());
    for (int x = 20; x < 180; x += 10) {
        EXPECT_TRUE(Near(At(pixels, x, 50), {0, 0, 0}, 8)) << x;
        EXPECT_TRUE(Near(At(pixels, x, 45), {255, 255, 255}, 8)) << x;
    }
    EXPECT_TRUE(Near(At(pixels, 5, 50), {255, 255, 255}, 8));
}

TEST_F(OglRenderTest, LinesAreAsWideAsTheirMatrixMakesThem)
{
    ASSERT_TRUE(m_surface.ok());
    struct Case
    {
        double scale;
        int width;
    };
    // A line of 60 twips (3 pixels at 1:1) at y = 20 px from x = 10 to 100
    // px, placed scaled: GL draws it as wide as the scale makes it, a
    // pixel at least.
    const Case cases[] = {{1, 3}, {3, 9}, {0.25, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SwfShapeRecords records(0, 1);
        records.MoveTo(200, 400, -1, -1, 1);
        records.LineTo(2000, 400);
        SwfPlace place;
        place.character_id = 1;
        place.has_matrix = true;
        place.matrix.scale_x = c.scale;
        place.matrix.scale_y = c.scale;
        const std::vector<uint8_t> pixels =
            Draw(DefineShapeTag(32, 1, SwfRect(200, 2000, 380, 420), StyleArray({}),
                                StyleArray({LineStyleRecord(60, {0, 0, 0}, 32)}), records) +
                 PlaceObject2Tag(place));
        ASSERT_FALSE(pixels.empty());
        // The dark pixels of the column halfway along the line.
        const int x = static_cast<int>(50 * c.scale);
        int dark = 0;
        for (int y = 0; y < k_height; ++y)
            dark += Near(At(pixels, x, y), {0, 0, 0}, 64) ? 1 : 0;
        EXPECT_NEAR(c.width, dark, 1);
        m_root.reset();
        free_all_resource();
    }
}

namespace {

int s_clock_reads = 0;

double CountingClock()
{
    ++s_clock_reads;
    return 0;
}

}  // namespace

TEST_F(OglRenderTest, EveryDrawCallReadsTheCpuClock)
{
    ASSERT_TRUE(m_surface.ok());
    // Forty squares, a draw call each, far below any charge's cap.
    std::string tags;
    for (int i = 0; i < 40; ++i)
        tags += Rect(i + 1, {0, 0, 255}, 100 * i, 0, 100 * i + 80, 80) + Place(i + 1, i + 1);
    work_meter& meter = current_frame_budget().work();
    meter.set_cpu_clock(CountingClock);
    s_clock_reads = 0;
    Draw(tags);
    meter.set_cpu_clock(ThreadCpuSeconds);
    EXPECT_GE(s_clock_reads, 40);
    EXPECT_EQ(nullptr, take_cut_note());
}

TEST_F(OglRenderTest, ZoomedFramesCoverNoMoreThanTheSurface)
{
    ASSERT_TRUE(m_surface.ok());
    struct Case
    {
        const char* what;
        int x, y, width, height;
        double pixels;
    };
    // The whole stage, as each viewport lands on the 200 x 150 surface.
    const Case cases[] = {
        {"the surface's size", 0, 0, k_width, k_height, k_width * k_height},
        {"eight times it, centred (the player's zoom)", -700, -525, 8 * k_width, 8 * k_height, k_width * k_height},
        {"half off its left edge", -k_width / 2, 0, k_width, k_height, k_width / 2 * k_height},
        {"half above its top (GL's rows count up)", 0, k_height / 2, k_width, k_height, k_width * k_height / 2},
        {"off it", k_width, 0, k_width, k_height, 0},
    };
    const swf_rect stage(0, 0, 4000, 3000);
    for (const Case& c : cases) {
        begin_display(swf_color(255, 255, 255, 255), c.x, c.y, c.width, c.height, 0, 4000, 0, 3000);
        EXPECT_NEAR(c.pixels, current_frame_budget().on_screen(stage).pixels, 1) << c.what;
        end_display();
    }
}
