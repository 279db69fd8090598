#include "VuzOrev/engine_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "VuzOrev/create_movie.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/movie_interface.h"
#include "tests/VuzOrev/recording_render_handler.h"
#include "tests/VuzOrev/swf_writer.h"

namespace {

// What one document player keeps: its engine context, handler and movie.
// Every engine call runs inside a scope of its own context, as a player's
// operations do.
class Player
{
public:
    Player()
    {
        engine_scope scope(&m_context);
        set_render_handler(&m_handler);
    }

    void Open()
    {
        engine_scope scope(&m_context);
        SwfPlace place;
        place.character_id = 1;
        place.name = "s";
        std::string swf = SwfFile(SwfHeader(), DefineSpriteTag(1, 1, ShowFrameTag()) + PlaceObject2Tag(place) +
                                                    ShowFrameTag() + EndTag());
        m_def.reset(create_movie_mem(&swf[0], static_cast<int>(swf.size())));
        ASSERT_NE(nullptr, m_def);
        m_root.reset(m_def->create_instance());
        m_root->advance(0);
    }

    void Draw()
    {
        engine_scope scope(&m_context);
        m_root->advance(0.1f);
        m_root->offset_my_layer("s", 1, 0);
        m_root->display();
    }

    void Close()
    {
        engine_scope scope(&m_context);
        free_all_resource();
        m_root.reset();
        m_def.reset();
    }

    size_t Instances() const { return m_context.m_all_character.size(); }

private:
    RecordingRenderHandler m_handler;
    engine_context m_context;
    std::unique_ptr<movie_def_impl> m_def;
    std::unique_ptr<movie_interface> m_root;
};

}  // namespace

TEST(EngineContextTest, TwoPlayersNeverFreeEachOthersObjects)
{
    Player first;
    Player second;
    std::thread([&] { first.Open(); }).join();
    second.Open();
    EXPECT_EQ(1u, first.Instances());
    EXPECT_EQ(1u, second.Instances());

    // Both draw at once from two threads, then the first closes its page
    // while the second goes on: the second's objects must stay alive.
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
            first.Draw();
        first.Close();
    });
    for (int i = 0; i < 400; ++i)
        second.Draw();
    other.join();
    EXPECT_EQ(0u, first.Instances());
    EXPECT_EQ(1u, second.Instances());
    second.Draw();
    second.Close();
}

TEST(EngineContextTest, ScopesRestoreTheContextBefore)
{
    engine_context* outer = get_engine_context();
    engine_context a;
    engine_context b;
    {
        engine_scope in_a(&a);
        enable_bitmap_font(true);
        {
            engine_scope in_b(&b);
            EXPECT_EQ(&b, get_engine_context());
            EXPECT_FALSE(is_bitmap_font_enable());
        }
        EXPECT_TRUE(is_bitmap_font_enable());
    }
    EXPECT_EQ(outer, get_engine_context());
    EXPECT_FALSE(is_bitmap_font_enable());
}
