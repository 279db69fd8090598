// Pictures a page keeps coded until a frame shows them: decoding is the
// work of the frame that shows a picture; a picture holds its texture while
// frames show it and gives its room back, the least recently shown first,
// when the page's memory needs it; a lost GL context makes it again from
// what the page keeps. Drawn with the GL handler on a small surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/page_budget.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/gl_drawing.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/swf_shape_writer.h"

namespace {

constexpr int kShownWidth = 64;
constexpr int kShownHeight = 48;

// A DefineBitsLossless2 of that id, width x height pixels of one colour.
std::string LosslessPicture(int id, int width, int height, SwfRgba c)
{
    std::string pixels;
    for (int i = 0; i < width * height; ++i)
        pixels += U8(255) + U8(c.r) + U8(c.g) + U8(c.b);
    return SwfTag(36, U16(id) + U8(5) + U16(width) + U16(height) + Deflate(pixels));
}

// A shape of that id filling the stage's x range from x0 to x1 (twips of
// TestMovie's 8000 x 6000) with the bitmap, its edges clamped.
std::string FilledWith(int shape_id, int bitmap_id, int x0 = 0, int x1 = 8000)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(x0, 0, 1);
    records.RectangleTo(x1, 6000);
    return DefineShapeTag(2, shape_id, SwfRect(0, 8000, 0, 6000),
                          StyleArray({BitmapFillStyle(0x41, bitmap_id, SwfMatrixFields())}), StyleArray({}), records);
}

std::string Placed(int character_id, int depth)
{
    SwfPlace place;
    place.character_id = character_id;
    place.depth = depth;
    return PlaceObject2Tag(place);
}

SwfRgba Colour(int i)
{
    return SwfRgba{40 + 60 * i, 200 - 50 * i, 90};
}

class ShownPictureTest : public EngineFixture
{
protected:
    ShownPictureTest() : gl(kShownWidth, kShownHeight, &m_handler) {}

    // Loads the page and advances it once. Pages are white where they
    // show nothing.
    void Open(const std::string& swf)
    {
        root.reset();
        def.reset();
        free_all_resource();
        def = Load(swf);
        ASSERT_NE(nullptr, def);
        root.reset(def->create_instance());
        root->advance(0);
    }
    // Draws the frame (from 0) on white; the pixels.
    std::vector<uint8_t> Show(int frame)
    {
        root->goto_frame(frame);
        gl.surface.Clear(255, 255, 255, 255);
        root->set_display_viewport(0, 0, kShownWidth, kShownHeight);
        root->display();
        return gl.surface.ReadPixels();
    }
    // The bitmap of a picture's id.
    bitmap_info* Picture(int id) { return def->get_bitmap_character(id)->get_bitmap_info(); }

    void TearDown() override
    {
        current_frame_budget().work().set_max_turns(work_meter::k_max_turns);
        root.reset();
        def.reset();
        free_all_resource();
    }

    GlDrawing<> gl;
    std::unique_ptr<movie_def_impl> def;
    std::unique_ptr<movie_interface> root;
};

::testing::AssertionResult ShowsColour(const std::vector<uint8_t>& pixels, int x, const SwfRgba& c)
{
    const uint8_t* p = &pixels[(static_cast<size_t>(kShownHeight / 2) * kShownWidth + x) * 4];
    if (p[0] == c.r && p[1] == c.g && p[2] == c.b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << x << " is " << int(p[0]) << " " << int(p[1]) << " "
                                         << int(p[2]) << ", not " << c.r << " " << c.g << " " << c.b;
}

}  // namespace

// Reading the page decodes nothing; the frame that first shows a picture
// charges every turn of decoding it, beyond the turns its bytes grant the
// frame, and a frame that cannot afford them shows nothing of it, a later
// one all of it.
TEST_F(ShownPictureTest, DecodingIsTheWorkOfTheFrameThatShowsThePicture)
{
    ASSERT_TRUE(gl.surface.ok());
    const struct
    {
        const char* what;
        std::string picture;
        SwfRgba colour;
        // The turns decoding makes at least.
        int64_t turns;
    } pictures[] = {
        {"a 1000 x 1000 lossless bitmap", LosslessPicture(1, 1000, 1000, {16, 32, 48}), {16, 32, 48}, 1000000},
        // Each of its ten scans reads 125 rows of blocks 1,000 pixels wide.
        {"a progressive 1000 x 1000 JPEG of ten scans", SwfTag(21, U16(1) + ProgressiveJpeg(1000, 1000, 1, 9)),
         {128, 128, 128}, 10 * 125 * 1000},
        // A hundred scans: more than the turns its bytes grant.
        {"a progressive 1000 x 1000 JPEG of a hundred scans", SwfTag(21, U16(1) + ProgressiveJpeg(1000, 1000, 1, 99)),
         {128, 128, 128}, 100 * 125 * 1000},
    };
    work_meter& frame_work = current_frame_budget().work();
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.what);
        const std::string tags =
            SetBackgroundColorTag(255, 255, 255) + picture.picture + FilledWith(2, 1) + Placed(2, 1) + ShowFrameTag();
        Open(TestMovie(1, tags, true));
        EXPECT_LT(current_page_budget().work().get_turns(), picture.turns / 10);
        EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, picture.colour));
        EXPECT_GE(frame_work.get_turns(), picture.turns);
        EXPECT_EQ(nullptr, take_cut_note());
    }
    // Allowed little beyond its grant, the frame stops decoding the last.
    frame_work.set_max_turns(10000);
    Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) + pictures[2].picture + FilledWith(2, 1) + Placed(2, 1) +
                          ShowFrameTag(),
                   true));
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, {255, 255, 255}));
    EXPECT_STREQ("more work than a frame draws", take_cut_note());
    frame_work.set_max_turns(work_meter::k_max_turns);
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, pictures[2].colour));
}

// Three pictures, one a frame, with room in the page's memory for the
// textures of two: each frame shows its own, the third's room comes from
// the first, and seeking back shows the first again, made anew in the room
// of the least recently shown.
TEST_F(ShownPictureTest, PicturesGiveTheirRoomLeastRecentlyShownFirst)
{
    ASSERT_TRUE(gl.surface.ok());
    std::string tags = SetBackgroundColorTag(255, 255, 255);
    for (int i = 0; i < 3; ++i) {
        tags += LosslessPicture(10 + i, kShownWidth, kShownHeight, Colour(i)) + FilledWith(i + 1, 10 + i);
        tags += (i > 0 ? RemoveObject2Tag(1) : std::string()) + Placed(i + 1, 1) + ShowFrameTag();
    }
    Open(TestMovie(3, tags));
    const int64_t texture = int64_t(kShownWidth) * kShownHeight * 4;
    page_budget& budget = current_page_budget();
    ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken() - 2 * texture - texture / 2));

    for (int frame : {0, 1, 2})
        EXPECT_TRUE(ShowsColour(Show(frame), kShownWidth / 2, Colour(frame))) << "frame " << frame;
    EXPECT_EQ(0u, Picture(10)->m_texture_id);
    ASSERT_NE(0u, Picture(11)->m_texture_id);
    ASSERT_NE(0u, Picture(12)->m_texture_id);
    // The released texture is deleted, not left for a generation to free.
    EXPECT_EQ((std::set<uint32_t>{Picture(11)->m_texture_id, Picture(12)->m_texture_id}),
              gl.handler().get_all_texture());

    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, Colour(0)));
    EXPECT_EQ(0u, Picture(11)->m_texture_id);
    EXPECT_NE(0u, Picture(12)->m_texture_id);
    EXPECT_EQ(nullptr, take_cut_note());
}

// Two pictures shown at once with room for one: the frame keeps the one it
// shows first and leaves the other blank, saying so once.
TEST_F(ShownPictureTest, PicturesOneFrameShowsBeyondThePagesMemoryAreLeftBlank)
{
    ASSERT_TRUE(gl.surface.ok());
    Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) + LosslessPicture(10, kShownWidth, kShownHeight, Colour(0)) +
                          FilledWith(1, 10, 0, 4000) +
                          LosslessPicture(11, kShownWidth, kShownHeight, Colour(1)) + FilledWith(2, 11, 4000, 8000) +
                          Placed(1, 1) + Placed(2, 2) + ShowFrameTag()));
    const int64_t texture = int64_t(kShownWidth) * kShownHeight * 4;
    page_budget& budget = current_page_budget();
    ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken() - texture - texture / 2));
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<uint8_t> pixels = Show(0);
        EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 4, Colour(0)));
        EXPECT_TRUE(ShowsColour(pixels, kShownWidth * 3 / 4, {255, 255, 255}));
    }
    EXPECT_STREQ("more pictures than a page holds", take_cut_note());
    EXPECT_EQ(nullptr, take_cut_note());
}

// The textures of a lost context are made again from the pictures' data,
// in the room they held.
TEST_F(ShownPictureTest, APictureIsMadeAgainAfterItsContextIsLost)
{
    ASSERT_TRUE(gl.surface.ok());
    Open(TestMovie(1, LosslessPicture(10, kShownWidth, kShownHeight, Colour(2)) + FilledWith(1, 10) +
                          Placed(1, 1) + ShowFrameTag()));
    ASSERT_TRUE(ShowsColour(Show(0), kShownWidth / 2, Colour(2)));
    const int64_t held = current_page_budget().get_memory_taken();
    gl.handler().context_lost();
    EXPECT_EQ(0u, Picture(10)->m_texture_id);
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, Colour(2)));
    EXPECT_NE(0u, Picture(10)->m_texture_id);
    EXPECT_EQ(held, current_page_budget().get_memory_taken());
}
