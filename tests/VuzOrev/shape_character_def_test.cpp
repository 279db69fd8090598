/*
 * Checks how shape tags become paths, fill styles and cached meshes. Each test writes shape
 * records, wraps them in a tag and has LoadShape read them as a one-frame movie; it then looks at
 * the parsed shape itself, or places it and displays the movie to see which mesh sets that builds.
 * Coordinates are twips, 20 to a pixel, so the 100 x 50 box spans 2000 x 1000.
 */
#include "VuzOrev/shape_character_def.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/shape_mesh.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/swf_shape_writer.h"

namespace {

// A red 100 x 50 pixel box at the origin, outlined with a 1-pixel line.
std::string BoxShape(int id, int code = 22)
{
    // The two arguments are the bit widths of the fill and line indices; one bit is enough for
    // index 1.
    SwfShapeRecords records(1, 1);
    records.MoveTo(0, 0, 1, -1, 1);
    records.RectangleTo(2000, 1000);
    return DefineShapeTag(code, id, SwfRect(0, 2000, 0, 1000), StyleArray({SolidFillStyle({255, 0, 0}, code)}),
                          StyleArray({LineStyleRecord(20, {0, 0, 0}, code)}), records);
}

// The name is what the region and layer calls later find the shape by.
std::string PlaceShape(int id, const char* name, int depth)
{
    SwfPlace place;
    place.character_id = id;
    place.name = name;
    place.depth = depth;
    return PlaceObject2Tag(place);
}

class ShapeTest : public EngineFixture
{
protected:
    // Gives null when the movie does not load or the id is not a shape's, so tests assert on the
    // result before using it. Each call replaces m_def, so a shape from an earlier call must not
    // be used after it.
    shape_character_def* LoadShape(const std::string& tags, int id = 1)
    {
        m_def = Load(TestMovie(1, tags + ShowFrameTag() + EndTag()));
        if (!m_def)
            return nullptr;
        return dynamic_cast<shape_character_def*>(m_def->get_character_def(id));
    }

    // Kept in the fixture so that the movie outlives LoadShape, which hands out only a raw pointer
    // into it.
    std::unique_ptr<movie_def_impl> m_def;
};

}  // namespace

TEST_F(ShapeTest, RecordsBecomePathsOfAbsoluteEdges)
{
    shape_character_def* shape = LoadShape(BoxShape(1));
    ASSERT_NE(nullptr, shape);
    EXPECT_STREQ("shape_character", shape->get_tag_name());
    EXPECT_EQ(22, shape->get_ch_type());
    // Move-to and fill in one record close nothing: one path.
    ASSERT_EQ(1u, shape->get_paths().size());
    const shape_path& path = shape->get_paths()[0];
    EXPECT_EQ(1, path.m_fill0);
    EXPECT_EQ(1, path.m_line);
    ASSERT_EQ(4u, path.m_edges.size());
    // A straight edge is stored like a curve whose control point is its middle: from 0 to 2000
    // that is 1000.
    EXPECT_FLOAT_EQ(1000, path.m_edges[0].m_cx);
    EXPECT_FLOAT_EQ(0, path.m_edges[0].m_cy);
    EXPECT_FLOAT_EQ(2000, path.m_edges[0].m_ax);
    swf_rect bound;
    shape->compute_bound(&bound);
    EXPECT_FLOAT_EQ(2000, bound.get_x_max());
    // The first point is the middle of the box, the second lies 1000 twips past its right edge.
    EXPECT_TRUE(shape->point_test_local(1000, 500));
    EXPECT_FALSE(shape->point_test_local(3000, 500));
}

TEST_F(ShapeTest, NewStylesStartAnotherSubShape)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.LineTo(100, 100);
    // The last two arguments set the index widths for the records that follow, as the
    // constructor's do for the first ones.
    records.NewStyles(StyleArray({SolidFillStyle({0, 0, 255}, 22)}), StyleArray({}), 1, 0);
    records.MoveTo(0, 0, 1);
    records.CurveTo(50, 0, 100, 50);
    shape_character_def* shape = LoadShape(DefineShapeTag(22, 1, SwfRect(0, 100, 0, 100),
                                                          StyleArray({SolidFillStyle({255, 0, 0}, 22)}),
                                                          StyleArray({}), records));
    ASSERT_NE(nullptr, shape);
    ASSERT_EQ(2u, shape->get_fill_styles().size());
    // The line, the entry that marks the new sub-shape, and the curve. The curve's fill was
    // written as 1; with one fill in the array before, it becomes 1 + 1 = 2.
    ASSERT_EQ(3u, shape->get_paths().size());
    EXPECT_TRUE(shape->get_paths()[1].m_new_shape);
    EXPECT_EQ(2, shape->get_paths()[2].m_fill0);  // indices continue after the first array
    EXPECT_TRUE(shape->get_paths()[2].m_edges[0].m_curve);

    // In a DefineShape the record cannot be read: the outline ends there.
    SwfShapeRecords old(1, 0);
    old.MoveTo(0, 0, 1);
    old.LineTo(100, 100);
    old.NewStyles(StyleArray({}), StyleArray({}), 1, 0);
    old.LineTo(0, 100);
    shape = LoadShape(DefineShapeTag(2, 1, SwfRect(0, 100, 0, 100), StyleArray({SolidFillStyle({1, 1, 1}, 2)}),
                                     StyleArray({}), old));
    ASSERT_NE(nullptr, shape);
    ASSERT_EQ(1u, shape->get_paths().size());
    // Only the line to (100, 100), written before the record, is kept; the one to (0, 100) after
    // it is not.
    EXPECT_EQ(1u, shape->get_paths()[0].m_edges.size());
}

// A fill a shape does not hold draws nothing, and gets no mesh: a shape of
// one style filling with style 9999 would make 10,000 meshes a scale.
TEST_F(ShapeTest, FillsBeyondTheShapesStylesAreNone)
{
    // 9999 needs 14 bits, as 13 reach only 8191.
    SwfShapeRecords records(14, 0);
    records.MoveTo(0, 0, 1);
    records.RectangleTo(100, 100);
    records.MoveTo(200, 0, 9999);
    records.RectangleTo(300, 100);
    shape_character_def* shape = LoadShape(DefineShapeTag(22, 1, SwfRect(0, 300, 0, 100),
                                                          StyleArray({SolidFillStyle({255, 0, 0}, 22)}),
                                                          StyleArray({}), records));
    ASSERT_NE(nullptr, shape);
    // The second box keeps its path; only its fill index is turned to 0.
    ASSERT_EQ(2u, shape->get_paths().size());
    EXPECT_EQ(1, shape->get_paths()[0].m_fill0);
    EXPECT_EQ(0, shape->get_paths()[1].m_fill0);
    // Built straight from the shape, so neither a placed instance nor a display is needed.
    const shape_mesh_set set(shape, 1.0f);
    ASSERT_EQ(1u, set.get_meshes().size());
    EXPECT_GT(set.get_meshes()[0].get_vertex_count(), 0);
}

TEST_F(ShapeTest, MeshSetsFollowTheScale)
{
    shape_character_def* shape = LoadShape(BoxShape(1) + PlaceShape(1, "box", 1));
    ASSERT_NE(nullptr, shape);
    // Declared after the movie is loaded into the fixture, the root is destroyed when the test
    // body ends, before m_def.
    std::unique_ptr<movie_root> root(static_cast<movie_root*>(m_def->create_instance()));
    root->advance(0);
    root->display();
    ASSERT_EQ(1, shape->get_mesh_set_count());
    float x0, y0, x1, y1;
    ASSERT_TRUE(root->get_my_layer_rgn("box", x0, y0, x1, y1));
    EXPECT_EQ(0, x0);
    // The region is in twips: the box's 50 pixels of height times 20.
    EXPECT_EQ(1000, y1);
    EXPECT_EQ(1, shape->get_mesh_set_count());  // measuring reuses the set

    // A 2x zoom builds exactly one finer set; zooming back reuses the first.
    root->set_display_viewport(0, 0, 800, 600);
    // The second display finds the set the first one made, so the count grows by one, not two.
    root->display();
    root->display();
    EXPECT_EQ(2, shape->get_mesh_set_count());
    // The stage is 8000 x 6000 twips, so 400 x 300 pixels is scale 1, the scale of the first set.
    root->set_display_viewport(0, 0, 400, 300);
    root->display();
    EXPECT_EQ(2, shape->get_mesh_set_count());
    // Far out: a coarser set, which sorts to the front.
    root->set_display_viewport(0, 0, 40, 30);
    // 40 pixels for a stage of 400 is a scale of 0.1, too far from the sets for 1 and 2 to reuse
    // either.
    root->display();
    EXPECT_EQ(3, shape->get_mesh_set_count());

    // Scaled to nothing: no mesh is made, nothing is drawn, nothing hangs.
    display_info info = *root->get_my_layer_info("box");
    // The info is a copy, so the zeroed scale takes effect only once set_my_layer_info hands it
    // back.
    info.m_matrix.m_[0][0] = 0;
    info.m_matrix.m_[1][1] = 0;
    root->set_my_layer_info("box", &info);
    root->display();
    EXPECT_EQ(3, shape->get_mesh_set_count());
}

TEST_F(ShapeTest, RegionsMapTheMeshCornersOnly)
{
    shape_character_def* shape = LoadShape(BoxShape(1) + PlaceShape(1, "box", 1));
    ASSERT_NE(nullptr, shape);
    swf_matrix rotated;
    // A quarter of pi, 45 degrees, at unchanged size.
    rotated.set_scale_rotation(1, 1, 3.14159265f / 4);
    float x0, y0, x1, y1;
    ASSERT_TRUE(shape->calc_my_layer_rgn(rotated, 1, x0, y0, x1, y1));
    // (0, 0) and (2000, 1000) mapped: not the rotated box's true bounds.
    swf_point low, high;
    // The corners left out, (2000, 0) and (0, 1000), land outside the region these two span once
    // the box is turned, which is how this result differs from true bounds.
    rotated.transform(&low, swf_point(0, 0));
    rotated.transform(&high, swf_point(2000, 1000));
    // Half a twip of tolerance absorbs float rounding in the rotation.
    EXPECT_NEAR(low.m_x, x0, 0.5);
    EXPECT_NEAR(high.m_x, x1, 0.5);
    EXPECT_NEAR(high.m_y, y1, 0.5);
}
