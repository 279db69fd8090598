// What the engine's movie tests share: a fresh engine context with a
// recording render handler for each test, its meters on a CPU clock that
// never moves (still_cpu_clock.h), movies built from SWF bytes, a
// placeable test box, and a short text for a display list.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VuzOrev/character_def.h"
#include "VuzOrev/engine_context.h"
#include "tests/VuzOrev/recording_render_handler.h"
#include "tests/VuzOrev/swf_writer.h"

class display_list;
class movie_def_impl;
class movie_root;
class sprite_instance;

// A box of its own size in twips: drawing records "display <instance name>",
// the region is the box under the instance's world matrix.
class TestBox : public character_def
{
public:
    TestBox(float width, float height) : m_width(width), m_height(height) {}

    const char* get_tag_name() override { return "test_box"; }
    void display(character* instance) override;
    bool calc_my_layer_rgn(character* instance, float& x_min, float& y_min, float& x_max, float& y_max) override;
    bool point_test_local(float x, float y) override;

private:
    float m_width;
    float m_height;
};

class EngineFixture : public ::testing::Test
{
protected:
    EngineFixture();

    // Through the creation functions (size checks included); null when refused.
    std::unique_ptr<movie_def_impl> Load(const std::string& swf);
    // A box entered into the context and defined under id in def.
    TestBox* AddBox(movie_def_impl* def, int id, float width = 200, float height = 100);

    RecordingRenderHandler m_handler;
    engine_context m_context;
    engine_scope m_scope{&m_context};
};

// The page of an input of the SWF harness's corpus (fuzz/make_swf_pages.py)
// whose choice byte is 0: the bytes as they are.
std::string CorpusPage(const char* name);
// A movie of 400 x 300 pixels at `rate` frames a second.
std::string TestMovie(int frames, const std::string& tags, bool compressed = false, double rate = 4);
// The main timeline of a root.
sprite_instance* MainTimeline(movie_root* root);
// "depth:name@(tx,ty)" for each entry, in order.
std::string Describe(const display_list& list);
