/*
 * Builds small movies in memory from tags, plays them with hand-fed time steps, and checks frame
 * positions, display lists, render calls and limits. The helpers turn placements into tag strings,
 * a fixture loads those strings and keeps the definition, its root and its main timeline, and the
 * tests then advance the root and read the results back. Frames are counted from 0 and the first
 * advance only brings up frame 0, so n steps of one frame time leave a long enough movie on frame
 * n - 1. Instances placed by a frame can be looked up only after that frame has run.
 */
#include "VuzOrev/sprite_instance.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/play_turns.h"
#include "VuzOrev/tag_loader.h"
#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/engine_fixture.h"

namespace {

// A tx of 0 leaves the matrix out of the tag altogether, so Placed(1, "a", 1) tests a placement
// without a matrix, not one with a zero translation.
SwfPlace Placed(int id, const char* name, int depth, int tx = 0)
{
    SwfPlace place;
    place.character_id = id;
    place.name = name;
    place.depth = depth;
    place.has_matrix = tx != 0;
    place.matrix.translate_x = tx;
    return place;
}

// Carries no character id: the tag acts on whatever occupies the depth. Its matrix is present even
// when tx is 0, unlike in Placed.
SwfPlace Moved(int depth, int tx)
{
    SwfPlace move;
    move.depth = depth;
    move.move = true;
    move.has_matrix = true;
    move.matrix.translate_x = tx;
    return move;
}

// Each entry gets its own show-frame tag, so an empty string still counts as a frame and {"", ""}
// gives two frames. Play relies on this when it takes the header's frame count from the vector's
// size.
std::string Frames(const std::vector<std::string>& frames)
{
    std::string tags;
    for (const std::string& frame : frames)
        tags += frame + ShowFrameTag();
    return tags + EndTag();
}

// Sprite 1: one empty frame. Sprite 2: four empty frames.
std::string Sprites()
{
    const std::string frame = ShowFrameTag();
    return DefineSpriteTag(1, 1, frame) + DefineSpriteTag(2, 4, frame + frame + frame + frame);
}

class SpriteTest : public EngineFixture
{
protected:
    // Loads and instantiates a movie of `frames` (each a string of tags).
    void Play(const std::vector<std::string>& frames, const std::string& definitions = Sprites(), double rate = 4)
    {
        // The definitions come before the frames so that sprites 1 and 2 are known by the time a
        // frame places them.
        m_def = Load(TestMovie(static_cast<int>(frames.size()), definitions + Frames(frames), false, rate));
        ASSERT_NE(nullptr, m_def);
        m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
        m_main = MainTimeline(m_root.get());
    }

    // One frame time at the test rate of 4 frames a second.
    void Step(int steps = 1)
    {
        for (int i = 0; i < steps; ++i)
            m_root->advance(0.25f);
    }

    // Entries read depth:name@(x,y), separated by spaces, as in "1:a@(0,0) 2:b@(0,0)".
    std::string List() { return Describe(*m_main->get_my_layer_dlist()); }

    // Members are destroyed in reverse order, so at the end of a test the root goes before the
    // definition that created it. m_main is a plain pointer that each Play sets again.
    std::unique_ptr<movie_def_impl> m_def;
    std::unique_ptr<movie_root> m_root;
    sprite_instance* m_main = nullptr;
};

// Twelve frames that place, move and remove sprites at several depths.
std::vector<std::string> Busy()
{
    std::vector<std::string> frames(12);
    frames[0] = PlaceObject2Tag(Placed(1, "a", 1)) + PlaceObject2Tag(Placed(1, "b", 2));
    frames[1] = PlaceObject2Tag(Moved(1, 20)) + PlaceObject2Tag(Placed(1, "c", 3));
    frames[2] = RemoveObject2Tag(2) + PlaceObject2Tag(Placed(1, "d", 5, 100));
    frames[3] = PlaceObject2Tag(Moved(5, 200)) + RemoveObject2Tag(1);
    frames[4] = PlaceObject2Tag(Placed(1, "e", 1, 7));
    // Depth 3 moves to 50, 60, 70, 80 and 90 in frames 5 to 9. The lines below append to these
    // strings, so in frame 7 "c" moves and is then removed, in frame 8 the move finds the depth
    // empty before "f" is placed, and in frame 9 the move to 90 acts on "f".
    for (int f = 5; f <= 9; ++f)
        frames[static_cast<size_t>(f)] = PlaceObject2Tag(Moved(3, 10 * f));
    frames[7] += RemoveObject2Tag(3);
    frames[8] += PlaceObject2Tag(Placed(1, "f", 3));
    frames[10] = PlaceObject2Tag(Placed(1, "g", 9));
    return frames;
}

}  // namespace

TEST_F(SpriteTest, StepsAtTheRootFrameRate)
{
    Play(std::vector<std::string>(8));
    std::vector<int> frames;
    // Each advance is half a frame time. The first brings up frame 0 at once, and later changes
    // fall at 0.25, 0.5 and 0.75 seconds in total.
    for (int i = 0; i < 6; ++i) {
        m_root->advance(0.125f);
        frames.push_back(m_main->get_current_frame());
    }
    EXPECT_EQ((std::vector<int>{0, 1, 1, 2, 2, 3}), frames);

    Play(std::vector<std::string>(8));
    m_root->advance(1.0f);  // catches up four frames at once
    EXPECT_EQ(3, m_main->get_current_frame());
    EXPECT_FLOAT_EQ(1.0f, m_root->get_timer());
}

TEST_F(SpriteTest, StoppedTimelinesAndTheirChildrenStandStill)
{
    // The second frame is empty, so "n" stays on the list when the main timeline moves on.
    Play({PlaceObject2Tag(Placed(2, "n", 1)), ""});
    Step();
    sprite_instance* nested = static_cast<sprite_instance*>(m_main->get_my_layer_dlist()->get_character_by_name("n"));
    ASSERT_NE(nullptr, nested);
    EXPECT_EQ(0, nested->get_current_frame());
    m_root->set_play_state(false);
    m_root->advance(10.0f);
    EXPECT_EQ(0, m_main->get_current_frame());
    EXPECT_EQ(0, nested->get_current_frame());
    m_root->set_play_state(true);
    Step();
    EXPECT_EQ(1, m_main->get_current_frame());
    EXPECT_EQ(1, nested->get_current_frame());
}

TEST_F(SpriteTest, LoopingDropsWhatFrameZeroDoesNotPlaceAgain)
{
    Play({PlaceObject2Tag(Placed(1, "a", 1)), PlaceObject2Tag(Placed(1, "b", 2))});
    Step(2);
    EXPECT_EQ("1:a@(0,0) 2:b@(0,0)", List());
    // The flag is already set on the last frame, before the next step wraps round to frame 0.
    EXPECT_TRUE(m_root->has_looped());
    Step();
    EXPECT_EQ("1:a@(0,0)", List());
    m_root->restart();
    EXPECT_FALSE(m_root->has_looped());
}

TEST_F(SpriteTest, GotoFrameRebuildsWhatPlayingWouldShow)
{
    Play(Busy());
    Step(3);
    // By now "a" has moved to 20, "b" is gone, "c" is at 0 and "d" at 100.
    const std::string at2 = List();
    Step(5);
    const std::string at7 = List();
    EXPECT_EQ(7, m_main->get_current_frame());

    Play(Busy());
    Step(11);
    EXPECT_EQ(10, m_main->get_current_frame());
    // Going back from frame 10 has to bring back "a" at depth 1, where "e" now sits, and drop "f"
    // and "g". The jump also stops playback.
    m_root->goto_frame(2);
    EXPECT_EQ(at2, List());
    EXPECT_FALSE(m_root->get_play_state());
    // A forward jump must apply the skipped frames too: "d" ends at 200, "e" at 7, and "c" is
    // gone.
    m_root->goto_frame(7);
    EXPECT_EQ(at7, List());

    // Targets outside the movie are clamped to its ends, 11 and 0 for twelve frames.
    m_root->goto_frame(17);
    EXPECT_EQ(11, m_root->get_current_frame());
    m_root->goto_frame(-3);
    EXPECT_EQ(0, m_root->get_current_frame());
}

TEST_F(SpriteTest, PlacingTheSameCharacterAgainMovesIt)
{
    Play({PlaceObject2Tag(Placed(2, "n", 1)), PlaceObject2Tag(Placed(2, "n", 1, 50))});
    Step();
    character* first = m_main->get_my_layer_dlist()->get_character_at_depth(1);
    Step();
    character* second = m_main->get_my_layer_dlist()->get_character_at_depth(1);
    EXPECT_EQ(first, second);
    EXPECT_EQ("1:n@(50,0)", List());
    // The nested timeline played on from frame 0 to 1; a newly made instance would be at frame 0
    // here.
    EXPECT_EQ(1, static_cast<sprite_instance*>(second)->get_current_frame());
}

TEST_F(SpriteTest, BackgroundKeepsItsAlpha)
{
    Play({SetBackgroundColorTag(10, 20, 30)});
    m_root->set_background_alpha(0.5f);
    // Half of 255 is 127.5, stored as 128. The colour tag runs in the step after this and replaces
    // red, green and blue only.
    EXPECT_FLOAT_EQ(128 / 255.0f, m_root->get_background_alpha());
    Step();
    m_handler.Clear();
    m_root->display();
    const std::vector<std::string> expected = {"begin_display 0 0 400 300", "draw_background 10 20 30 128",
                                               "end_display"};
    EXPECT_EQ(expected, m_handler.Calls());

    m_root->set_visible(false);
    m_handler.Clear();
    m_root->display();
    EXPECT_TRUE(m_handler.Calls().empty());
}

TEST_F(SpriteTest, ViewportSetsThePixelScale)
{
    SwfHeader square;
    square.y_max = 8000;
    m_def = Load(SwfFile(square, ShowFrameTag() + EndTag()));
    ASSERT_NE(nullptr, m_def);
    m_handler.Clear();
    m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
    m_root->set_display_viewport(0, 0, 800, 600);
    // The movie is 400 by 400 pixels, so the two ratios differ, 800/400 = 2 and 600/400 = 1.5, and
    // the scale is the horizontal one.
    EXPECT_FLOAT_EQ(2.0f, m_root->get_pixel_scale());
    EXPECT_EQ((std::vector<std::string>{"set_viewport 0 0 400 400", "set_viewport 0 0 800 600"}), m_handler.Calls());
    float x0, y0, x1, y1;
    EXPECT_TRUE(m_root->get_frame_rgn(x0, y0, x1, y1));
    EXPECT_EQ(8000, y1);
}

TEST_F(SpriteTest, SpritesPlacingThemselvesStayBounded)
{
    // Sprite 3 places two copies of itself in its first frame.
    const std::string self = DefineSpriteTag(
        3, 2, PlaceObject2Tag(Placed(3, "x", 1)) + PlaceObject2Tag(Placed(3, "y", 2)) + ShowFrameTag() + ShowFrameTag());
    Play({PlaceObject2Tag(Placed(3, "top", 1))}, self);
    Step(2);
    m_root->display();
    EXPECT_LE(m_context.m_all_character.size(), engine_context::k_max_instances);
    // The lower bound shows that the nesting really took place, so the limit above is not met by a
    // movie that placed almost nothing.
    EXPECT_GT(m_context.m_all_character.size(), 64u);
    // A name is held once however many instances bear it: "", "_root",
    // "top", "x" and "y".
    std::set<const std::string*> names;
    // The set compares addresses, not text, so two separate strings with equal contents would
    // count as two.
    for (character* instance : m_context.m_all_character)
        names.insert(&instance->get_name());
    EXPECT_LE(names.size(), 5u);
}

// An instance name costs its advance by its bytes: held once when the
// instance is made, compared when the character is placed there again.
TEST_F(SpriteTest, InstanceNamesAreChargedByTheirBytes)
{
    const std::string name(160000, 'n');
    // The empty first frame puts the creation in the second step and the repeated placement in the
    // third, so each cost is read right after its own advance.
    Play({"", PlaceObject2Tag(Placed(1, name.c_str(), 1)), PlaceObject2Tag(Placed(1, name.c_str(), 1))});
    const int64_t bytes_in_turns = static_cast<int64_t>(name.size()) / k_name_bytes_per_turn;
    Step(2);
    EXPECT_GE(current_advance_work().get_turns(), bytes_in_turns);
    Step();
    EXPECT_GE(current_advance_work().get_turns(), bytes_in_turns);
}

TEST_F(SpriteTest, WorldTransformsChainThroughTheParents)
{
    Play({PlaceObject2Tag(Placed(1, "s", 1, 100))});
    AddBox(m_def.get(), 10);
    Step();
    swf_matrix main_matrix;
    main_matrix.m_[0][0] = 2;
    m_main->set_matrix(main_matrix);
    character* s = m_main->get_my_layer_dlist()->get_character_by_name("s");
    swf_matrix inner;
    inner.m_[1][2] = 30;
    character* box = s->add_display_object(10, "box", 1, swf_cxform::identity, inner, 0, 0);
    ASSERT_NE(nullptr, box);
    const swf_matrix world = box->get_world_matrix();
    EXPECT_FLOAT_EQ(2, world.m_[0][0]);
    // The parent's scale applies to the child's offset: 2 * 100 = 200. The vertical scale stays 1,
    // so the box's own 30 comes through unchanged.
    EXPECT_FLOAT_EQ(200, world.m_[0][2]);
    EXPECT_FLOAT_EQ(30, world.m_[1][2]);
    EXPECT_EQ(m_main, box->get_root_movie());
}

// The creation functions refuse movies and sprites without frames, but a
// host may read and play a definition itself: such timelines stand still.
TEST_F(SpriteTest, TimelinesWithoutFramesStandStill)
{
    const struct
    {
        const char* what;
        std::string swf;
    } cases[] = {
        {"a movie without frames", TestMovie(0, EndTag())},
        {"a sprite without frames", TestMovie(1, DefineSpriteTag(1, 0, "") + ShowFrameTag() + EndTag())},
    };
    // These definitions are read directly instead of through the fixture's Load, so the loaders
    // are registered here first.
    ensure_loaders_registered();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = c.swf;
        vz_file in(vz_file::memory_buffer, static_cast<int>(bytes.size()), &bytes[0]);
        movie_def_impl def;
        // read reports failure, yet the definition can still create an instance, which is what the
        // rest of the loop plays.
        EXPECT_FALSE(def.read(&in));
        std::unique_ptr<movie_root> root(static_cast<movie_root*>(def.create_instance()));
        sprite_instance* main = MainTimeline(root.get());
        // Only the second case defines character 1; in the first the main timeline is tested
        // alone.
        if (def.get_character_def(1) != nullptr) {
            ASSERT_NE(nullptr, main->add_display_object(1, "empty", 1, swf_cxform::identity, swf_matrix(), 0, 0));
        }
        for (int i = 0; i < 3; ++i) {
            root->advance(0.25f);
            root->display();
        }
        std::vector<character*> timelines = {main};
        if (character* placed = main->get_my_layer_dlist()->get_character_by_name("empty"))
            timelines.push_back(placed);
        for (character* timeline : timelines) {
            // With a frame count of 0, clamping to the last frame would give -1, so each of these
            // calls must leave the position at 0.
            timeline->goto_frame(2);
            timeline->goto_frame(-1);
            timeline->restart();
            timeline->advance(0.25f);
            EXPECT_EQ(0, timeline->get_current_frame());
        }
        // The root is released before the shared resources, and def, declared earlier in the loop
        // body, outlives both.
        root.reset();
        free_all_resource();
    }
}
