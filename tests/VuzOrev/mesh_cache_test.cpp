// The mesh sets shapes keep between frames and region queries: bounded,
// least recently used dropped first, each charged to the page's memory
// while kept and given back when dropped.
#include "VuzOrev/mesh_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/page_budget.h"
#include "VuzOrev/shape_character_def.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/VuzOrev/swf_shape_writer.h"

namespace {

// A filled 100 x 50 pixel box: a mesh of the same size at every scale.
std::string FilledBox(int id)
{
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.RectangleTo(2000, 1000);
    return DefineShapeTag(22, id, SwfRect(0, 2000, 0, 1000), StyleArray({SolidFillStyle({255, 0, 0}, 22)}),
                          StyleArray({}), records);
}

class MeshCacheTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        SwfPlace place;
        place.character_id = 1;
        place.name = "box";
        m_def = Load(TestMovie(1, FilledBox(1) + PlaceObject2Tag(place) + ShowFrameTag() + EndTag()));
        ASSERT_NE(nullptr, m_def);
        m_shape = dynamic_cast<shape_character_def*>(m_def->get_character_def(1));
        ASSERT_NE(nullptr, m_shape);
        m_root.reset(static_cast<movie_root*>(m_def->create_instance()));
        m_root->advance(0);
    }
    void TearDown() override
    {
        m_root.reset();
        m_def.reset();
        free_all_resource();
    }

    // Draws the stage onto a viewport of width x 3/4 width pixels.
    void DrawAt(int width)
    {
        m_root->set_display_viewport(0, 0, width, width * 3 / 4);
        m_root->display();
    }

    std::unique_ptr<movie_def_impl> m_def;
    shape_character_def* m_shape = nullptr;
    std::unique_ptr<movie_root> m_root;
};

}  // namespace

TEST_F(MeshCacheTest, ZoomingKeepsTheMostRecentlyUsedSetsWithinTheBound)
{
    mesh_cache& cache = current_mesh_cache();
    DrawAt(400);
    ASSERT_EQ(1, m_shape->get_mesh_set_count());
    const int64_t one_set = cache.get_bytes();
    ASSERT_GT(one_set, 0);
    // Room for two sets of about that size.
    cache.set_max_bytes(one_set * 5 / 2);
    for (int width = 800; width <= 25600; width *= 2) {
        DrawAt(width);
        EXPECT_LE(cache.get_bytes(), one_set * 5 / 2) << width;
        EXPECT_LE(m_shape->get_mesh_set_count(), 2) << width;
    }
    // The last two scales are kept; the first was dropped and is made again.
    const int kept = m_shape->get_mesh_set_count();
    DrawAt(12800);
    DrawAt(25600);
    EXPECT_EQ(kept, m_shape->get_mesh_set_count());
    DrawAt(400);
    EXPECT_LE(cache.get_bytes(), one_set * 5 / 2);
    // Every byte is given back with the page.
    m_root.reset();
    m_def.reset();
    free_all_resource();
    EXPECT_EQ(0, cache.get_bytes());
}

TEST_F(MeshCacheTest, SetsThePagesMemoryCannotHoldAreDrawnAndNotKept)
{
    // The page's memory all taken.
    page_budget& account = current_page_budget();
    int64_t taken = 0;
    for (int64_t chunk = int64_t(1) << 30; chunk > 0; chunk /= 2) {
        while (account.take_memory(chunk))
            taken += chunk;
    }
    DrawAt(400);
    EXPECT_EQ(0, m_shape->get_mesh_set_count());
    EXPECT_EQ(0, current_mesh_cache().get_bytes());
    const std::vector<std::string>& calls = m_handler.Calls();
    EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "draw_mesh_strip"));
    // A region is measured without one too.
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    EXPECT_TRUE(m_root->get_my_layer_rgn("box", x0, y0, x1, y1));
    EXPECT_EQ(0, m_shape->get_mesh_set_count());
    // Room again: the next set is kept, and charged.
    account.give_back_memory(taken);
    DrawAt(400);
    EXPECT_EQ(1, m_shape->get_mesh_set_count());
    EXPECT_GT(current_mesh_cache().get_bytes(), 0);
}
