/*
 * Drives the display list of a main timeline through placement, removal, masking and the layer
 * calls made by name. Place adds test boxes to the timeline; when the list is displayed, the boxes
 * and the mask calls leave text entries in the recording handler, whose order the tests compare.
 * Describe shows the stored entries instead, which can differ from what is drawn. The handler is
 * cleared before a display so that earlier calls do not mix in.
 */
#include "VuzOrev/display_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VuzOrev/display_info.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/sprite_instance.h"
#include "tests/VuzOrev/engine_fixture.h"

namespace {

// A one-frame movie with an empty sprite (id 1) and test boxes 10..16, its
// root, and the main timeline's display list.
class DisplayListTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        m_def = Load(TestMovie(1, DefineSpriteTag(1, 1, ShowFrameTag()) + ShowFrameTag()));
        ASSERT_NE(nullptr, m_def);
        for (int id = 10; id <= 16; ++id)
            AddBox(m_def.get(), id);
        m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
        m_main = MainTimeline(m_root.get());
        m_list = m_main->get_my_layer_dlist();
    }

    // Adds an instance of definition `id` to the main timeline, moved right by tx. A clip_depth
    // other than 0 makes it a mask for the entries above it, up to and including that depth.
    character* Place(int id, const char* name, int depth, int clip_depth = 0, int tx = 0)
    {
        swf_matrix m;
        m.m_[0][2] = static_cast<float>(tx);
        return m_main->add_display_object(static_cast<uint16_t>(id), name, static_cast<uint16_t>(depth),
                                          swf_cxform::identity, m, 0, static_cast<uint16_t>(clip_depth));
    }

    // Members are destroyed in reverse order, so the root goes before the definition it was
    // created from.
    std::unique_ptr<movie_def_impl> m_def;
    std::unique_ptr<movie_root> m_root;
    sprite_instance* m_main = nullptr;
    display_list* m_list = nullptr;
};

}  // namespace

TEST_F(DisplayListTest, FindsIndicesByDepth)
{
    EXPECT_EQ(0, m_list->find_display_index(7));
    Place(10, "a", 1);
    Place(11, "b", 3);
    Place(12, "c", 5);
    // The result is the index of the first entry at the asked depth or above it, which is also
    // where a new entry would go: depth 2 gives 1, and 6, past the last entry, gives the count 3.
    const int expected[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {5, 2}, {6, 3}};
    for (const auto& e : expected)
        EXPECT_EQ(e[1], m_list->find_display_index(e[0])) << e[0];
    // This lookup wants an exact depth and answers -1 when no entry has it.
    EXPECT_EQ(-1, m_list->get_display_index(4));
    EXPECT_EQ(11, m_main->get_id_at_depth(3));
    EXPECT_EQ(-1, m_main->get_id_at_depth(2));
}

TEST_F(DisplayListTest, OneEntryPerDepthAndRemovalAtTheNextUpdate)
{
    Place(10, "a", 2);
    Place(11, "b", 2);  // takes the depth over
    EXPECT_EQ("2:b@(0,0)", Describe(*m_list));

    Place(12, "c", 4);
    m_main->remove_display_object(9);  // nothing there: every entry stays
    m_list->update();
    EXPECT_EQ("2:b@(0,0) 4:c@(0,0)", Describe(*m_list));

    // Removal marks the entry and leaves it in the list: b is still drawn below and goes at
    // update().
    m_main->remove_display_object(std::string("b"));
    m_handler.Clear();
    m_list->display();
    EXPECT_EQ((std::vector<std::string>{"display b", "display c"}), m_handler.Calls());
    m_list->update();
    EXPECT_EQ("4:c@(0,0)", Describe(*m_list));
}

TEST_F(DisplayListTest, ClipDepthMasksTheDepthsItCovers)
{
    Place(10, "a", 1);
    // The clip depth is inclusive: c at 5 is still masked, while d at 6 comes after disable_mask.
    Place(11, "m", 2, 5);
    Place(12, "b", 3);
    Place(13, "c", 5);
    Place(14, "d", 6);
    m_handler.Clear();
    m_list->display();
    // One stencil serves b and c.
    const std::vector<std::string> expected = {
        "display a", "begin_submit_mask", "display m", "end_submit_mask", "display b", "display c",
        "disable_mask", "display d",
    };
    EXPECT_EQ(expected, m_handler.Calls());
}

TEST_F(DisplayListTest, EachMaskIsSubmittedOnceForTheRunOfEntriesItMasks)
{
    // m1 masks depths up to 10, m2 (over m1) up to 6.
    Place(11, "m1", 2, 10);
    Place(12, "b", 3);
    Place(13, "c", 4);
    Place(14, "m2", 5, 6);
    Place(15, "d", 6);
    Place(16, "e", 7);
    Place(10, "f", 8);
    // The empty sprite records no drawing of its own, but its depth 11 lies past m1's limit of 10
    // and so ends that mask before the list does.
    Place(1, "s", 11);
    m_handler.Clear();
    m_list->display();
    const std::vector<std::string> expected = {
        "begin_submit_mask", "display m1", "end_submit_mask", "display b", "display c",
        // A further mask goes on top of the stencil made.
        "begin_submit_mask", "display m2", "end_submit_mask", "display d",
        // One that ends leaves a stencil no one can take it out of: made again.
        "disable_mask", "begin_submit_mask", "display m1", "end_submit_mask", "display e", "display f",
        "disable_mask",
    };
    EXPECT_EQ(expected, m_handler.Calls());

    // With mask polygons, every entry is masked by them first.
    float square[8] = {0, 0, 100, 0, 0, 100, 100, 100};
    m_root->gen_my_layer_mask(square, 8);
    m_handler.Clear();
    m_list->display();
    // The polygon stencil comes before m1 and is made again whenever a mask ends. After f it is
    // made once more for the sprite at depth 11, which draws nothing. Where m1 follows the
    // polygons directly, its begin_submit_mask comes before theirs is ended, and one
    // end_submit_mask closes both.
    const std::vector<std::string> polygons = {
        "begin_submit_mask", "draw_vectors 8", "begin_submit_mask", "display m1", "end_submit_mask",
        "display b", "display c",
        "begin_submit_mask", "display m2", "end_submit_mask", "display d",
        "disable_mask", "begin_submit_mask", "draw_vectors 8", "begin_submit_mask", "display m1",
        "end_submit_mask", "display e", "display f",
        "disable_mask", "begin_submit_mask", "draw_vectors 8", "end_submit_mask",
        "disable_mask",
    };
    EXPECT_EQ(polygons, m_handler.Calls());
}

TEST_F(DisplayListTest, MaskPolygonsClipEverythingTheListDraws)
{
    Place(10, "a", 1);
    // Four corners as x, y pairs; the length passed along counts floats, hence 8.
    float square[8] = {0, 0, 100, 0, 0, 100, 100, 100};
    m_root->gen_my_layer_mask(square, 8);
    m_root->gen_my_layer_mask(square, 0);  // an empty polygon adds nothing
    m_handler.Clear();
    m_list->display();
    const std::vector<std::string> masked = {"begin_submit_mask", "draw_vectors 8", "end_submit_mask", "display a",
                                             "disable_mask"};
    EXPECT_EQ(masked, m_handler.Calls());

    // By name only sprites take polygons: a box ignores them.
    m_root->del_my_layer_mask();
    // The sprite holds a box of its own, so its polygons have something to clip. The expected
    // calls put the mask around "inner" alone and leave a outside it.
    character* s = Place(1, "s", 2);
    s->add_display_object(10, "inner", 1, swf_cxform::identity, swf_matrix::identity, 0, 0);
    m_root->add_my_layer_mask("a", square, 8);
    m_root->add_my_layer_mask("s", square, 8);
    m_handler.Clear();
    m_list->display();
    const std::vector<std::string> inner = {"display a",     "begin_submit_mask", "draw_vectors 8",
                                            "end_submit_mask", "display inner",   "disable_mask"};
    EXPECT_EQ(inner, m_handler.Calls());
    m_root->clear_my_layer_mask("s");
    m_handler.Clear();
    m_list->display();
    EXPECT_EQ((std::vector<std::string>{"display a", "display inner"}), m_handler.Calls());
}

TEST_F(DisplayListTest, NamedLayersReadAndChangePlacements)
{
    Place(10, "a", 1, 0, 100);
    Place(11, "b", 3);
    EXPECT_EQ(2, m_root->get_my_layer_count());
    EXPECT_STREQ("b", m_root->get_my_layer_name(1));
    EXPECT_EQ(nullptr, m_root->get_my_layer_name(2));

    m_root->offset_my_layer("a", 20, -40);
    // The flag means visible: false hides the layer and true shows it again.
    m_root->hide_my_layer("b", false);
    m_handler.Clear();
    m_list->display();
    EXPECT_EQ((std::vector<std::string>{"display a"}), m_handler.Calls());
    m_root->hide_my_layer("b", true);

    float x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    // For an unknown name the call fails and leaves the output values as they were.
    EXPECT_FALSE(m_root->get_my_layer_rgn("x", x0, y0, x1, y1));
    EXPECT_EQ(-1, x0);
    EXPECT_TRUE(m_root->get_my_layer_rgn("a", x0, y0, x1, y1));
    // The placement at 100 plus the offset of 20.
    EXPECT_EQ(120, x0);
    EXPECT_EQ(-40, y0);
    EXPECT_TRUE(m_root->get_my_layer_rgn(nullptr, x0, y0, x1, y1));  // every visible entry
    // The union runs from b's left edge at 0 to a's right edge at 120 + 200 = 320. It includes b
    // because the layer was shown again above.
    EXPECT_EQ(0, x0);
    EXPECT_EQ(320, x1);

    // A record read, changed and written back; a new depth keeps the order.
    display_info info = *m_root->get_my_layer_info("a");
    EXPECT_EQ(1, info.m_depth);
    EXPECT_EQ(m_main, info.m_owner);
    info.m_depth = 7;
    info.m_ratio = 0.5f;
    m_root->set_my_layer_info("a", &info);
    // Writing depth 7 moves a behind b, so its index goes from 0 to 1 and the list stays sorted.
    EXPECT_EQ("3:b@(0,0) 7:a@(120,-40)", Describe(*m_list));
    EXPECT_EQ(1, m_list->get_display_index(7));
    EXPECT_FLOAT_EQ(0.5f, m_root->get_my_layer_info("a")->m_ratio);

    // A depth held by another object: both stay, the rest is written.
    info.m_depth = 3;
    info.m_ratio = 0.25f;
    m_root->set_my_layer_info("a", &info);
    // Depth 3 belongs to b, so a keeps 7, yet the ratio of the same record is taken over.
    EXPECT_EQ("3:b@(0,0) 7:a@(120,-40)", Describe(*m_list));
    EXPECT_FLOAT_EQ(0.25f, m_root->get_my_layer_info("a")->m_ratio);
}

TEST_F(DisplayListTest, HitTestsUndoTheWorldMatrix)
{
    character* a = Place(10, "a", 1, 0, 1000);
    // With the box moved by 1000, world x 1100 is local x 100, inside it; world x 100 would be
    // local -900. A test that skipped the inverse would answer both the other way round.
    EXPECT_TRUE(a->point_test(1100, 50));
    EXPECT_FALSE(a->point_test(100, 50));
    EXPECT_FALSE(Place(1, "s", 2)->point_test(0, 0));  // sprites never answer
}
