/*
 * Checks how place tags are read into place_object_2 and what a later move does to an object
 * already on stage. ReadPlace parses a single tag straight from memory, without a movie, for the
 * tests of the fields. The play test loads a two-frame movie instead and looks up the named layer
 * after each advance.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VuzOrev/place_object_2.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/sprite_instance.h"
#include "VuzOrev/swf_stream.h"
#include "VuzOrev/vz_file.h"
#include "tests/VuzOrev/engine_fixture.h"

namespace {

// Reads one place tag from its bytes, as the loader would.
std::unique_ptr<place_object_2> ReadPlace(const std::string& tag)
{
    // The end tag appended here is what the second open_tag() must meet; a place tag that read too
    // much or too little would not leave the stream there. The stream reads from `bytes`, which
    // therefore has to outlive it.
    std::string bytes(tag + EndTag());
    vz_file file(vz_file::memory_buffer, static_cast<int>(bytes.size()), &bytes[0]);
    swf_stream in(&file);
    std::unique_ptr<place_object_2> place(new place_object_2());
    const int type = in.open_tag();
    place->read(&in, type, 6);
    in.close_tag();
    EXPECT_EQ(0, in.open_tag());  // the next tag starts where it should
    return place;
}

}  // namespace

TEST(ControlTagsTest, PlaceObjectTakesItsColourTransformOnlyWhenPresent)
{
    SwfMatrixFields m;
    m.translate_x = 60;
    const std::unique_ptr<place_object_2> bare = ReadPlace(PlaceObjectTag(3, 4, m));
    EXPECT_EQ(3, bare->m_character_id);
    EXPECT_EQ(4, bare->m_depth);
    EXPECT_FLOAT_EQ(60, bare->m_matrix.m_[0][2]);
    EXPECT_TRUE(bare->m_color_transform.is_identity());
    EXPECT_EQ(place_object_2::PLACE, bare->m_place_type);

    const std::unique_ptr<place_object_2> tinted = ReadPlace(PlaceObjectTag(3, 4, m, SwfCxform({}, {9, 9, 9}, false)));
    // Column 1 of the colour transform holds the added terms and column 0 the multipliers.
    EXPECT_FLOAT_EQ(9, tinted->m_color_transform.m_[0][1]);
    // With PlaceObject the transform is stored but the flag stays false, so the flag does not tell
    // whether a transform was read.
    EXPECT_FALSE(tinted->m_has_cxform);
}

TEST(ControlTagsTest, PlaceObject2FieldsAndKinds)
{
    struct Case
    {
        bool move;
        int character_id;
        place_object_2::place_type kind;
    };
    // An id of -1 writes no character. The move flag alone gives MOVE, together with an id
    // REPLACE; without the flag the kind is PLACE, even when the id is absent and reads as 0.
    const Case kinds[] = {{false, 5, place_object_2::PLACE},
                          {true, -1, place_object_2::MOVE},
                          {true, 5, place_object_2::REPLACE},
                          {false, -1, place_object_2::PLACE}};
    for (const Case& c : kinds) {
        SwfPlace place;
        place.move = c.move;
        place.character_id = c.character_id;
        const std::unique_ptr<place_object_2> read = ReadPlace(PlaceObject2Tag(place));
        EXPECT_EQ(c.kind, read->m_place_type) << c.move << c.character_id;
        EXPECT_EQ(c.character_id < 0 ? 0 : c.character_id, read->m_character_id);
    }

    SwfPlace full;
    full.character_id = 7;
    full.depth = 300;
    full.has_matrix = true;
    full.matrix.scale_x = 0.5;
    full.cxform_mult = {255, 255, 255, 128};
    full.ratio = 65535;
    full.name = "title";
    full.clip_depth = 310;
    // No field is checked for these 12 bytes; what counts is that ReadPlace still finds the next
    // tag behind them.
    full.clip_actions = std::string("\0\0\x01\x02\x03\x04\x05\x06\0\0\0\0", 12);
    const std::unique_ptr<place_object_2> read = ReadPlace(PlaceObject2Tag(full));
    EXPECT_EQ(300, read->m_depth);
    EXPECT_TRUE(read->m_has_matrix);
    EXPECT_FLOAT_EQ(0.5f, read->m_matrix.m_[0][0]);
    EXPECT_TRUE(read->m_has_cxform);
    // A multiplier of 128 is expected as 128 / 255, about 0.502, and a ratio of 65535 as 1.
    EXPECT_FLOAT_EQ(128 / 255.0f, read->m_color_transform.m_[3][0]);
    EXPECT_FLOAT_EQ(1.0f, read->m_ratio);
    EXPECT_EQ("title", read->m_name);
    EXPECT_EQ(310, read->m_clip_depth);
}

class ControlTagsPlayTest : public EngineFixture
{
};

TEST_F(ControlTagsPlayTest, AMoveChangesOnlyWhatItCarries)
{
    SwfPlace place;
    place.character_id = 1;
    place.name = "a";
    place.has_matrix = true;
    place.matrix.translate_x = 30;
    place.ratio = 65535;
    // Depth is left at its default in both records, so the move meets the sprite placed in the
    // frame before.
    SwfPlace move;
    move.move = true;
    move.cxform_add = {0, 0, 0, -100};
    std::unique_ptr<movie_def_impl> def =
        Load(TestMovie(2, DefineSpriteTag(1, 1, ShowFrameTag()) + PlaceObject2Tag(place) + ShowFrameTag() +
                              PlaceObject2Tag(move) + ShowFrameTag() + EndTag()));
    ASSERT_NE(nullptr, def);
    std::unique_ptr<movie_interface> root(def->create_instance());
    root->advance(0.25f);
    EXPECT_FLOAT_EQ(1.0f, root->get_my_layer_info("a")->m_ratio);
    root->advance(0.25f);
    const display_info* info = root->get_my_layer_info("a");
    EXPECT_FLOAT_EQ(30, info->m_matrix.m_[0][2]);
    EXPECT_FLOAT_EQ(-100, info->m_cxform.m_[3][1]);
    // The matrix survives the move, but the ratio goes from 1 to 0 although the move sets none.
    EXPECT_FLOAT_EQ(0, info->m_ratio);
}
