// Pictures a page keeps coded until a frame shows them: decoding is the
// work of the frame that shows a picture, which makes it whole when its
// work and time hold it, else a piece at a time over frames in the room it
// took first; a picture holds its texture while frames show it and gives
// its room back, the least recently shown first, when the page's memory
// needs it, its texture to a picture of its size; a lost GL context makes
// it again from what the page keeps; a page showing its pictures in turn
// holds the process to its memory. Drawn with the GL handler on a small
// surface.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/engine_context.h"
#include "VuzOrev/gl_turns.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/picture_source.h"
#include "base/build_speed.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/gl_drawing.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/still_cpu_clock.h"
#include "tests/VuzOrev/swf_shape_writer.h"
#include "tests/support/fresh_process.h"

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

constexpr SwfRgba kWhite{255, 255, 255};
constexpr SwfRgba kGrey{128, 128, 128};

// What making a new colour texture of that size charges a frame.
int64_t NewTextureTurns(int width, int height)
{
    return static_cast<int64_t>(k_texture_turns + static_cast<double>(width) * height * 4 * k_texture_byte_turns);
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
    // Frames that may do that many turns of work, textures included (the
    // limits come back after the test).
    static void LimitFrames(int64_t turns)
    {
        current_frame_budget().work().set_max_turns(turns);
        current_frame_budget().work().set_max_grants(0, 0);
    }
    static void UnlimitFrames()
    {
        current_frame_budget().work().set_max_turns(work_meter::k_max_turns);
        current_frame_budget().work().set_max_grants(frame_budget::k_max_granted_turns,
                                                     frame_budget::k_max_granted_cpu_seconds);
    }
    // Whether a picture waits for the next frame (the host is asked for it).
    static bool Waiting() { return current_page_budget().pictures().has_waiting(); }

    void TearDown() override
    {
        UnlimitFrames();
        m_context.set_cpu_clock(StillCpuClock);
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
// charges every turn of decoding it, and a frame without room left for
// them shows nothing of it and charges nothing: the next makes it first,
// which is no cut.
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
    // A frame allowed little and no more for what it makes.
    LimitFrames(10000);
    Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) + pictures[2].picture + FilledWith(2, 1) + Placed(2, 1) +
                          ShowFrameTag(),
                   true));
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, {255, 255, 255}));
    EXPECT_LT(frame_work.get_turns(), 10000);
    EXPECT_EQ(nullptr, take_cut_note());
    UnlimitFrames();
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, pictures[2].colour));
    EXPECT_GE(frame_work.get_turns(), pictures[2].turns);
}

// A frame whose work holds the pictures it shows makes them whole: the
// largest picture, or four of 2048 x 2000, are drawn in the first frame.
TEST_F(ShownPictureTest, PicturesAFrameHoldsAreWholeInTheFirstFrame)
{
    ASSERT_TRUE(gl.surface.ok());
    const struct
    {
        const char* what;
        int count, width, height;
    } pages[] = {
        {"a 4096 x 4096 picture", 1, 4096, 4096},
        {"four 2048 x 2000 pictures side by side", 4, 2048, 2000},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        std::string tags = SetBackgroundColorTag(255, 255, 255);
        const int stripe = 8000 / page.count;
        for (int i = 0; i < page.count; ++i) {
            tags += ColourMappedPictureTag(10 + i, page.width, page.height, Colour(i)) +
                    FilledWith(1 + i, 10 + i, i * stripe, (i + 1) * stripe) + Placed(1 + i, 1 + i);
        }
        Open(TestMovie(1, tags + ShowFrameTag()));
        const std::vector<uint8_t> pixels = Show(0);
        for (int i = 0; i < page.count; ++i)
            EXPECT_TRUE(ShowsColour(pixels, kShownWidth * (2 * i + 1) / (2 * page.count), Colour(i))) << i;
        EXPECT_FALSE(Waiting());
        EXPECT_EQ(nullptr, take_cut_note());
    }
}

// Three pictures, one a frame, the second smaller, with room in the page's
// memory for the first's texture and the second's: each frame shows its
// own; the third's room comes from the first, whose texture, of its size,
// it takes over as it is; seeking back shows the first again in the room
// of the least recently shown: the smaller's texture is deleted (not left
// for a generation to free), the third's is taken over.
TEST_F(ShownPictureTest, PicturesGiveTheirRoomLeastRecentlyShownFirst)
{
    ASSERT_TRUE(gl.surface.ok());
    const int widths[] = {kShownWidth, kShownWidth / 2, kShownWidth};
    const int heights[] = {kShownHeight, kShownHeight / 2, kShownHeight};
    std::string tags = SetBackgroundColorTag(255, 255, 255);
    for (int i = 0; i < 3; ++i) {
        tags += LosslessPicture(10 + i, widths[i], heights[i], Colour(i)) + FilledWith(i + 1, 10 + i);
        tags += (i > 0 ? RemoveObject2Tag(1) : std::string()) + Placed(i + 1, 1) + ShowFrameTag();
    }
    Open(TestMovie(3, tags));
    const int64_t texture = int64_t(kShownWidth) * kShownHeight * 4;
    page_budget& budget = current_page_budget();
    ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken() - texture - texture / 4 -
                                   texture / 2));

    uint32_t first = 0;
    for (int frame : {0, 1, 2}) {
        EXPECT_TRUE(ShowsColour(Show(frame), kShownWidth / 2, Colour(frame))) << "frame " << frame;
        if (frame == 0)
            first = Picture(10)->m_texture_id;
    }
    ASSERT_NE(0u, first);
    EXPECT_EQ(0u, Picture(10)->m_texture_id);
    EXPECT_EQ(first, Picture(12)->m_texture_id);
    EXPECT_EQ((std::set<uint32_t>{Picture(11)->m_texture_id, first}), gl.handler().get_all_texture());

    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, Colour(0)));
    EXPECT_EQ(0u, Picture(11)->m_texture_id);
    EXPECT_EQ(0u, Picture(12)->m_texture_id);
    EXPECT_EQ(first, Picture(10)->m_texture_id);
    EXPECT_EQ((std::set<uint32_t>{first}), gl.handler().get_all_texture());
    EXPECT_EQ(nullptr, take_cut_note());
}

// A picture the frame cannot show, for want of room or because its data
// does not decode, is drawn as nothing, charged nothing and said once:
// whatever the frame draws after it (a red square above the pictures) is
// drawn in every frame.
namespace {

// A red square over the middle of the stage, of that id at that depth.
std::string RedSquareAbove(int shape_id, int depth)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(3000, 2000, 1);
    records.RectangleTo(5000, 4000);
    return DefineShapeTag(2, shape_id, SwfRect(3000, 5000, 2000, 4000), StyleArray({SolidFillStyle({255, 0, 0}, 2)}),
                          StyleArray({}), records) +
           Placed(shape_id, depth);
}

constexpr SwfRgba kRed{255, 0, 0};

}  // namespace

TEST_F(ShownPictureTest, PicturesThatCannotBeShownLeaveTheRestOfTheFrameDrawn)
{
    ASSERT_TRUE(gl.surface.ok());
    std::string in_turn;
    for (int depth = 1; depth <= 4; ++depth)
        in_turn += Placed(1 + depth % 2, depth);
    std::string broken;
    for (int depth = 1; depth <= 20; ++depth)
        broken += Placed(1, depth);
    const struct
    {
        const char* what;
        std::string page;
        const char* said;
        bool shows_a_picture;
        // The most a frame after the first charges; 0 for no bound.
        int64_t later_turns;
    } pages[] = {
        // The page's memory holds one of them, made over two frames; the
        // other is refused for its room in every frame after.
        {"two 4096 x 4096 pictures where the page has room for one, placed in turn",
         ColourMappedPictureTag(10, 4096, 4096, Colour(0)) + FilledWith(1, 10) +
             ColourMappedPictureTag(11, 4096, 4096, Colour(1)) + FilledWith(2, 11) + in_turn,
         "more pictures than a page holds", true, 0},
        {"a 1024 x 1024 lossless picture whose data is not zlib, at 20 depths",
         SwfTag(20, U16(10) + U8(5) + U16(1024) + U16(1024) + std::string(5000, '\x5A')) + FilledWith(1, 10) + broken,
         "a picture whose data ends before its pixels do", false, 1 << 20},
    };
    work_meter& frame_work = current_frame_budget().work();
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) + page.page + RedSquareAbove(50, 100) + ShowFrameTag()));
        std::vector<uint8_t> pixels;
        for (int frame = 0; frame < 3; ++frame) {
            pixels = Show(0);
            EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, kRed)) << "frame " << frame;
            if (frame > 0 && page.later_turns > 0) {
                EXPECT_LT(frame_work.get_turns(), page.later_turns) << "frame " << frame;
            }
        }
        // Beside the square, one of the pictures or nothing.
        if (page.shows_a_picture) {
            EXPECT_TRUE(ShowsColour(pixels, 1, Colour(0)) || ShowsColour(pixels, 1, Colour(1)));
        } else {
            EXPECT_TRUE(ShowsColour(pixels, 1, {255, 255, 255}));
        }
        EXPECT_STREQ(page.said, take_cut_note());
        EXPECT_EQ(nullptr, take_cut_note());
    }
}

// A picture more than a frame has room to make is made a piece at a time:
// drawn as nothing until it is done, each frame going on from where the
// last one was; after a lost context, made anew in the room it held.
TEST_F(ShownPictureTest, APictureIsMadeOverFramesFromWhereItWas)
{
    ASSERT_TRUE(gl.surface.ok());
    const SwfRgba colour = Colour(2);
    Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) + ColourMappedPictureTag(10, 4096, 4096, colour) +
                          FilledWith(1, 10) + Placed(1, 1) + ShowFrameTag()));
    // A frame makes its texture and some of its rows.
    LimitFrames(NewTextureTurns(4096, 4096) + work_meter::k_max_turns / 4);
    const int64_t texture = int64_t(4096) * 4096 * 4;
    for (const char* when : {"first made", "after a lost context"}) {
        SCOPED_TRACE(when);
        int draws = 1;
        while (!ShowsColour(Show(0), kShownWidth / 2, colour) && draws < 5) {
            EXPECT_TRUE(Waiting()) << "draw " << draws;
            ++draws;
        }
        EXPECT_EQ(2, draws);
        EXPECT_FALSE(Waiting());
        EXPECT_NE(0u, Picture(10)->m_texture_id);
        EXPECT_LT(current_page_budget().get_memory_taken(), texture + texture / 8);
        gl.handler().context_lost();
    }
    EXPECT_EQ(nullptr, take_cut_note());
}

// A frame stopped for its CPU time while making a picture (a busy machine)
// leaves what was made and the room the picture took to the next frame:
// it starts the picture's decoder again in the room kept for it, however
// full the page's memory is meanwhile, and decodes into the texture made,
// not making it again.
namespace {

// A CPU clock that, once armed, runs past any frame's time as soon as the
// frame has charged work, and stays there.
bool g_stop_armed = false;
double g_stopped_at = 0;

double StoppingClock()
{
    work_meter& frame_work = current_frame_budget().work();
    if (g_stop_armed && &current_work() == &frame_work && frame_work.get_turns() > 0)
        g_stopped_at = 10 * BuildSlowdown();
    return g_stopped_at;
}

}  // namespace

TEST_F(ShownPictureTest, APictureStoppedPartWayGoesOnInTheRoomAndTextureItKept)
{
    ASSERT_TRUE(gl.surface.ok());
    Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) + SwfTag(21, U16(10) + ProgressiveJpeg(1024, 1024, 3, 0)) +
                          FilledWith(1, 10) + Placed(1, 1) + ShowFrameTag()));
    // The first frame starts decoding and makes the texture, but no strip
    // of its rows.
    LimitFrames(Picture(10)->m_picture->get_start_turns() + NewTextureTurns(1024, 1024) + 100000);
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, kWhite));
    UnlimitFrames();
    // The next stops in its first strip.
    g_stopped_at = 0;
    g_stop_armed = true;
    m_context.set_cpu_clock(StoppingClock);
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, kWhite));
    g_stop_armed = false;
    EXPECT_STREQ("more CPU time than a frame draws", take_cut_note());
    page_budget& budget = current_page_budget();
    ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken()));
    EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, kGrey));
    EXPECT_LT(current_frame_budget().work().get_turns(), NewTextureTurns(1024, 1024));
    // Its texture is all it holds now.
    EXPECT_EQ(Picture(10)->m_picture->get_decoding_bytes(), page_budget::k_max_memory - budget.get_memory_taken());
    EXPECT_FALSE(Waiting());
    EXPECT_EQ(nullptr, take_cut_note());
}

// Whatever state a picture's making is in when its frame has no room left
// (its decoding started, its texture made, strips of its rows put), it
// survives what comes before it goes on: the page freed, a seek to a frame
// without it and back, a lost context. Going on, it is drawn only once it
// is whole, and one whose data ends part way never; then the page's memory
// holds its texture alone (that of one that does not decode, for the next
// picture of its size), and nothing once the page is freed.
namespace {

enum class meanwhile
{
    nothing,
    page_freed,
    seek_and_back,
    context_lost,
};

}  // namespace

TEST_F(ShownPictureTest, APictureMadeOverFramesSurvivesWhatComesMeanwhile)
{
    ASSERT_TRUE(gl.surface.ok());
    const struct
    {
        const char* what;
        std::string tag;
        // Its colour once whole, and what is said of it; white for one
        // that does not decode.
        SwfRgba colour;
        const char* said;
    } pictures[] = {
        {"a 1024 x 1024 lossless picture", ColourMappedPictureTag(10, 1024, 1024, Colour(0)), Colour(0), nullptr},
        {"a progressive 1024 x 1024 JPEG", SwfTag(21, U16(10) + ProgressiveJpeg(1024, 1024, 3, 0)), kGrey, nullptr},
        // Bytes after its zlib data, as many as the page's reader asks of
        // a tag of such pixels.
        {"a 1024 x 1024 lossless picture whose data ends half way",
         SwfTag(20, U16(10) + U8(3) + U16(1024) + U16(1024) + U8(0) +
                        Deflate("\x10\x20\x30" + std::string(1024 * 512, '\0')) + std::string(1024, '\0')),
         kWhite, k_short_picture},
    };
    const int64_t texture_turns = NewTextureTurns(1024, 1024);
    const struct
    {
        const char* what;
        // What its first frame may do beyond starting to decode it.
        int64_t turns;
    } states[] = {
        {"its decoding started", 100000},
        {"its texture made", texture_turns + 100000},
        {"strips of its rows put", texture_turns + 1000000},
    };
    const struct
    {
        const char* what;
        meanwhile event;
    } events[] = {
        {"goes on", meanwhile::nothing},
        {"the page freed", meanwhile::page_freed},
        {"a seek away and back", meanwhile::seek_and_back},
        {"a lost context", meanwhile::context_lost},
    };
    page_budget& budget = current_page_budget();
    for (const auto& picture : pictures) {
        const std::string swf = TestMovie(2, SetBackgroundColorTag(255, 255, 255) + picture.tag + FilledWith(1, 10) +
                                                 Placed(1, 1) + ShowFrameTag() + RemoveObject2Tag(1) + ShowFrameTag());
        // What the page holds once the picture was shown in one frame.
        Open(swf);
        Show(0);
        const int64_t shown_memory = budget.get_memory_taken();
        take_cut_note();
        for (const auto& state : states) {
            for (const auto& then : events) {
                SCOPED_TRACE(std::string(picture.what) + ", " + state.what + ", then " + then.what);
                Open(swf);
                LimitFrames(Picture(10)->m_picture->get_start_turns() + state.turns);
                EXPECT_TRUE(ShowsColour(Show(0), kShownWidth / 2, kWhite));
                EXPECT_TRUE(Waiting());
                UnlimitFrames();
                if (then.event == meanwhile::page_freed) {
                    root.reset();
                    def.reset();
                    free_all_resource();
                    EXPECT_EQ(0, budget.get_memory_taken());
                    continue;
                }
                if (then.event == meanwhile::seek_and_back) {
                    EXPECT_TRUE(ShowsColour(Show(1), kShownWidth / 2, kWhite));
                }
                if (then.event == meanwhile::context_lost)
                    gl.handler().context_lost();
                std::vector<uint8_t> pixels = Show(0);
                for (int draw = 0; draw < 3 && Waiting(); ++draw) {
                    EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, kWhite));
                    pixels = Show(0);
                }
                EXPECT_FALSE(Waiting());
                EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, picture.colour));
                EXPECT_EQ(shown_memory, budget.get_memory_taken());
                EXPECT_STREQ(picture.said, take_cut_note());
            }
        }
    }
}

// A new texture is made in the frame that first shows it while the time
// the frame has left holds it, at the pace work ahead is weighed at: one of
// the largest size after a first frame's set-up of GL, one of half that
// size after half the frame's time. A frame that has spent half its time
// leaves one of the largest size to the next frame, which makes it first:
// making it cannot stop halfway, and would take the frame past its second.
// The rest of the frame is drawn.
namespace {

// The CPU time spent once the frame has begun to draw.
double g_spent_before = 0;

double SpentClock()
{
    return current_frame_budget().work().get_turns() > 0 ? g_spent_before * BuildSlowdown() : 0;
}

}  // namespace

TEST_F(ShownPictureTest, ATextureIsMadeInTheFrameWhoseTimeLeftHoldsIt)
{
    ASSERT_TRUE(gl.surface.ok());
    const SwfRgba colour = Colour(3);
    const struct
    {
        int height;
        double spent;
        bool made_at_once;
    } frames[] = {{4096, 0.2, true}, {4096, 0.5, false}, {2048, 0.5, true}};
    const work_meter& frame_work = current_frame_budget().work();
    for (const auto& frame : frames) {
        SCOPED_TRACE(std::to_string(frame.height) + " rows, " + std::to_string(frame.spent) + " s spent");
        const int64_t storage = NewTextureTurns(4096, frame.height);
        Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) +
                              ColourMappedPictureTag(10, 4096, frame.height, colour) + FilledWith(1, 10) +
                              Placed(1, 1) + RedSquareAbove(50, 2) + ShowFrameTag()));
        g_spent_before = frame.spent;
        m_context.set_cpu_clock(SpentClock);
        std::vector<uint8_t> pixels = Show(0);
        m_context.set_cpu_clock(StillCpuClock);
        EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, kRed));
        EXPECT_TRUE(ShowsColour(pixels, 1, frame.made_at_once ? colour : kWhite));
        EXPECT_EQ(!frame.made_at_once, Waiting());
        if (!frame.made_at_once) {
            EXPECT_LT(frame_work.get_turns(), storage);
            pixels = Show(0);
            EXPECT_GE(frame_work.get_turns(), storage);
            EXPECT_TRUE(ShowsColour(pixels, 1, colour));
            EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, kRed));
        }
        EXPECT_EQ(nullptr, take_cut_note());
    }
}

// Pictures shown at once with room for one: the frame keeps the one it
// shows first and leaves the other blank, saying so once, and so does every
// frame after: what a frame makes first for the last one never takes the
// room of a picture it shows, so the page settles at once and asks for no
// more frames.
TEST_F(ShownPictureTest, PicturesOneFrameShowsBeyondThePagesMemoryAreLeftBlank)
{
    ASSERT_TRUE(gl.surface.ok());
    const struct
    {
        const char* what;
        int width, height;
        int right_side;
        // The room the page's memory leaves for pictures; 0 for all it has.
        int64_t room;
    } pages[] = {
        {"two pictures of the surface's size", kShownWidth, kShownHeight, kShownWidth,
         int64_t(kShownWidth) * kShownHeight * 6},
        {"a 4000 x 3000 and a 4096 x 4096 picture", 4000, 3000, 4096, 0},
        {"two 4096 x 4096 pictures", 4096, 4096, 4096, 0},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        Open(TestMovie(1, SetBackgroundColorTag(255, 255, 255) +
                              ColourMappedPictureTag(10, page.width, page.height, Colour(0)) + FilledWith(1, 10, 0, 4000) +
                              ColourMappedPictureTag(11, page.right_side, page.right_side, Colour(1)) +
                              FilledWith(2, 11, 4000, 8000) + Placed(1, 1) + Placed(2, 2) + ShowFrameTag()));
        page_budget& budget = current_page_budget();
        if (page.room > 0) {
            ASSERT_TRUE(budget.take_memory(page_budget::k_max_memory - budget.get_memory_taken() - page.room));
        }
        for (int frame = 0; frame < 8; ++frame) {
            const std::vector<uint8_t> pixels = Show(0);
            EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 4, Colour(0))) << "frame " << frame;
            EXPECT_TRUE(ShowsColour(pixels, kShownWidth * 3 / 4, kWhite)) << "frame " << frame;
            EXPECT_FALSE(Waiting()) << "frame " << frame;
        }
        EXPECT_STREQ("more pictures than a page holds", take_cut_note());
        EXPECT_EQ(nullptr, take_cut_note());
    }
}

// A picture whose data does not decode takes no good picture's texture for
// good: the texture a picture of its size released for its room handed it
// is left to the next picture of that size and kind, so that the good
// picture shown in turn with it is drawn in every frame that shows it.
TEST_F(ShownPictureTest, APictureThatDoesNotDecodeLeavesTheGoodOnesDrawnInTheirFrames)
{
    ASSERT_TRUE(gl.surface.ok());
    const std::string jpeg = ProgressiveJpeg(4096, 4096, 1, 0);
    const struct
    {
        const char* what;
        std::string picture;
        bool alpha;
    } broken[] = {
        {"a 4096 x 4096 lossless picture whose data is not zlib",
         SwfTag(20, U16(11) + U8(3) + U16(4096) + U16(4096) + U8(0) + std::string(17000, '\x5A')), false},
        {"a 4096 x 4096 JPEG whose alpha ends with its first row",
         SwfTag(35, U16(11) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg + Deflate("\xFF")), true},
    };
    for (const auto& picture : broken) {
        SCOPED_TRACE(picture.what);
        Open(TestMovie(2, SetBackgroundColorTag(255, 255, 255) +
                              ColourMappedPictureTag(10, 4096, 4096, kRed, picture.alpha) + FilledWith(1, 10) +
                              picture.picture + FilledWith(2, 11) + Placed(1, 1) + ShowFrameTag() +
                              RemoveObject2Tag(1) + Placed(2, 1) + ShowFrameTag()));
        std::vector<uint8_t> pixels = Show(0);
        for (int draw = 0; draw < 2 && Waiting(); ++draw)
            pixels = Show(0);
        EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, kRed));
        for (int frame : {1, 0, 1, 0}) {
            pixels = Show(frame);
            EXPECT_TRUE(ShowsColour(pixels, kShownWidth / 2, frame == 0 ? kRed : kWhite)) << "frame " << frame;
            EXPECT_FALSE(Waiting());
        }
        EXPECT_STREQ(k_short_picture, take_cut_note());
    }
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

// Pages that show their pictures in turn, as a slideshow does: however
// long they play, the process holds no more memory than the page's
// account lets its pictures hold, beside the GL context and what it keeps
// once it has drawn a frame. Each page is played until it has made three
// times the pictures its memory holds, in a process of its own, so that
// the peak is its own, each frame finished as a host presents it: the
// driver frees a texture only once no drawing queued still uses it.
namespace {

// The process's resident memory now (VmRSS) or at its peak (VmHWM), in
// bytes.
int64_t ResidentBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atoll(line.c_str() + std::string(field).size()) * 1024;
    }
    return 0;
}

// Brings the peak down to the present.
void ResetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// What the process may hold beside the page's account: what no account
// counts (page_budget.h leaves 38 MB of a page's 256 for it).
constexpr int64_t kUncountedBytes = int64_t(38) << 20;
// The pages' pictures: flat JPEGs of full HD or about, textures of four
// bytes a texel.
constexpr int64_t kFullHdTexture = int64_t(1920) * 1080 * 4;

struct PicturesInTurn
{
    const char* name;
    const char* page;
    int pictures_a_frame;
};

std::ostream& operator<<(std::ostream& out, const PicturesInTurn& pictures)
{
    return out << pictures.page;
}

class PicturesShownInTurnTest : public ShownPictureTest, public ::testing::WithParamInterface<PicturesInTurn>
{
};

}  // namespace

TEST_P(PicturesShownInTurnTest, HoldTheProcessToWhatThePagesMemoryHolds)
{
    ASSERT_TRUE(gl.surface.ok());
    // The sanitizer's allocator keeps what is freed in a quarantine of its
    // own: the process's memory says nothing of glibc's.
    if (BuildInstrumentation() != build_instrumentation::none)
        GTEST_SKIP() << "the process's memory is the sanitizer's allocator's";
    const PicturesInTurn& page = GetParam();
    const std::string swf = CorpusPage(page.page);
    ASSERT_FALSE(swf.empty());
    RunInFreshProcess({}, [&] {
        Open(TestMovie(1, ShowFrameTag()));
        Show(0);
        glFinish();
        const int64_t before = ResidentBytes("VmRSS:");
        ResetResidentPeak();
        Open(swf);
        const float frame_time = 1 / def->get_frame_rate();
        const int64_t frames = 3 * page_budget::k_max_memory / (page.pictures_a_frame * kFullHdTexture) + 1;
        for (int64_t frame = 0; frame < frames; ++frame) {
            root->advance(frame_time);
            gl.surface.Clear(255, 255, 255, 255);
            root->set_display_viewport(0, 0, kShownWidth, kShownHeight);
            root->display();
            glFinish();
        }
        // Every frame's pictures are flat grey.
        EXPECT_TRUE(ShowsColour(gl.surface.ReadPixels(), kShownWidth / 4, {128, 128, 128}));
        EXPECT_EQ(nullptr, take_cut_note());
        EXPECT_LE(ResidentBytes("VmHWM:") - before, page_budget::k_max_memory + kUncountedBytes)
            << "before the page, an empty one drawn: " << (before >> 20) << " MB";
    });
}

// Pictures of one size take over each other's textures; of five sizes,
// what their textures freed goes back to the system.
INSTANTIATE_TEST_SUITE_P(
    Pages, PicturesShownInTurnTest,
    ::testing::Values(PicturesInTurn{"FourAFrame", "repro-120-flat-full-hd-jpegs-four-a-frame", 4},
                      PicturesInTurn{"FourAFrameOfFiveSizes", "repro-120-flat-jpegs-of-five-sizes-four-a-frame", 4},
                      PicturesInTurn{"ASpriteLoopingOverThem", "repro-sprite-looping-over-20-flat-full-hd-jpegs", 1}),
    [](const ::testing::TestParamInfo<PicturesInTurn>& info) { return std::string(info.param.name); });
