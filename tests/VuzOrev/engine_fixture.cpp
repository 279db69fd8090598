/*
 * Supplies what the engine tests share: a recording render handler, boxes that log their drawing,
 * and helpers that write, load and describe small movies. A test builds tags, wraps them with
 * TestMovie and passes the bytes to Load. AddBox then puts boxes into the loaded definition, where
 * placements find them by id.
 */
#include "tests/VuzOrev/engine_fixture.h"

#include <cmath>

#include "VuzOrev/character.h"
#include "VuzOrev/create_movie.h"
#include "VuzOrev/display_list.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_root.h"
#include "VuzOrev/sprite_instance.h"
#include "tests/VuzOrev/still_cpu_clock.h"
#include "tests/support/temp_folder.h"

void TestBox::display(character* instance)
{
    // The cast holds only while the current handler is a RecordingRenderHandler, such as the one
    // the fixture sets.
    static_cast<RecordingRenderHandler*>(get_render_handler())->Record("display " + instance->get_name());
}

bool TestBox::calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max, float& y_max)
{
    swf_rect box;
    // Gives the upright rectangle around the box after the world matrix, so a rotated box reports
    // more than its own area.
    box.enclose_transformed_rect(instance->get_world_matrix(), swf_rect(0, 0, m_width, m_height));
    x_min = box.get_x_min();
    y_min = box.get_y_min();
    x_max = box.get_x_max();
    y_max = box.get_y_max();
    return true;
}

bool TestBox::point_test_local(float x, float y)
{
    return swf_rect(0, 0, m_width, m_height).point_test(x, y);
}

EngineFixture::EngineFixture()
{
    set_render_handler(&m_handler);
    m_context.set_cpu_clock(StillCpuClock);
}

std::unique_ptr<movie_def_impl> EngineFixture::Load(const std::string& swf)
{
    // create_movie_mem gets a writable copy that ends with this call, although pictures are
    // decoded later.
    std::string bytes(swf);
    return std::unique_ptr<movie_def_impl>(create_movie_mem(&bytes[0], static_cast<int>(bytes.size())));
}

TestBox* EngineFixture::AddBox(movie_def_impl* def, int id, float width, float height)
{
    TestBox* box = new TestBox(width, height);
    m_context.m_all_shape_def.insert(box);
    box->set_ch_id(id);
    def->add_character(id, box);
    return box;
}

std::string TestMovie(int frames, const std::string& tags, bool compressed, double rate)
{
    SwfHeader header;
    header.compressed = compressed;
    header.frames = frames;
    // Rounded to 8.8 fixed point: 12 gives 3072, and 0.1 gives 26, where truncation would give 25.
    header.rate_8_8 = static_cast<int>(std::lround(rate * 256));
    return SwfFile(header, tags);
}

sprite_instance* MainTimeline(movie_root* root)
{
    return static_cast<sprite_instance*>(root->get_root_movie());
}

std::string Describe(const display_list& list)
{
    std::string text;
    for (int i = 0; i < list.get_character_count(); ++i) {
        const character* ch = list.get_character(i);
        // Entries read "depth:name@(x,y)", with fractions of the position cut off.
        if (!text.empty())
            text += " ";
        text += std::to_string(ch->get_depth()) + ":" + ch->get_name() + "@(" +
                std::to_string(static_cast<int>(ch->get_matrix().m_[0][2])) + "," +
                std::to_string(static_cast<int>(ch->get_matrix().m_[1][2])) + ")";
    }
    return text;
}

std::string CorpusPage(const char* name)
{
    const std::string input = ReadWholeFile(std::string(STROVIK_SOURCE_DIR "/fuzz/corpus/swf_movie/") + name);
    // Drops the file's first byte. An empty result is returned as it is, since substr(1) would
    // throw on it.
    return input.empty() ? input : input.substr(1);
}
