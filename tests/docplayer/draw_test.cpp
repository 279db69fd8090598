// Drawing pages on the player's surface, read back after each draw, and the
// textures the player frees.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdlib>

#include "VuzOrev/gl_turns.h"
#include "docplayer/swf_player_impl.h"
#include "platform/plugin_manager.h"
#include "tests/VuzOrev/still_cpu_clock.h"
#include "tests/docplayer/doc_page.h"
#include "tests/support/temp_folder.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb PixelAt(const OhosHost::PresentedFrame& frame, int x, int y)
{
    if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
        return Rgb{-1, -1, -1};
    const uint8_t* p = frame.Pixel(x, y);
    return Rgb{p[0], p[1], p[2]};
}

// The texture names the first draw after an open listed.
std::vector<GLuint> DumpedTextures(const RecordingSwfSink& sink)
{
    std::vector<GLuint> names;
    for (const std::string& line : sink.LinesWith("texture_id(")) {
        names.push_back(static_cast<GLuint>(atoi(line.c_str() + line.find("texture_id(") + 11)));
    }
    return names;
}

// Whether each name is a texture of the surface's context.
std::vector<bool> AreTextures(const std::vector<GLuint>& names)
{
    std::vector<bool> found;
    PluginManager::GetInstance()->GetRender("SWF_01(RGB)", [&](StEglInfo& info) {
        eglMakeCurrent(info.eglDisplay_, info.eglSurface_, info.eglSurface_, info.eglContext_);
        for (GLuint name : names)
            found.push_back(glIsTexture(name) == GL_TRUE);
        eglMakeCurrent(info.eglDisplay_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    });
    return found;
}

class DrawTest : public ::testing::Test
{
protected:
    DrawTest() { player.SetSink(&sink); }

    static bool Open(SwfPlayerImpl& target, std::string data)
    {
        return target.OpenFile(&data[0], static_cast<int>(data.size()), nullptr, 0, 0);
    }

    PageSurface surface;
    TempFolder folder;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

TEST_F(DrawTest, WithoutAPageTheSurfaceShowsTheBackground)
{
    player.SetBkColor(0, 0, 255);
    player.Draw(nullptr);
    EXPECT_EQ((Rgb{0, 0, 255}), PixelAt(surface.Presented(), 200, 150));
    EXPECT_EQ(1, sink.beginDraws);
    EXPECT_EQ(1, sink.endDraws);
}

TEST_F(DrawTest, PageFillsTheViewport)
{
    std::vector<PageObject> objects = {PageObject{"mc_1", 0, 0, 4000, 3000, SwfRgba{255, 0, 0}}};
    // Set before the open, the colour clears the surface but leaves the
    // page's own background.
    player.SetBkColor(0, 255, 0);
    ASSERT_TRUE(Open(player, PageSwf(objects)));
    // Truncated to 10, 0, 399, 300: ten columns of the clear colour on the left.
    player.SetViewPort(10.9f, 0, 399.9f, 300);
    player.Draw(nullptr);
    const OhosHost::PresentedFrame shown = surface.Presented();
    EXPECT_EQ((Rgb{0, 255, 0}), PixelAt(shown, 5, 100));
    EXPECT_EQ((Rgb{255, 0, 0}), PixelAt(shown, 15, 20));
    EXPECT_EQ((Rgb{255, 0, 0}), PixelAt(shown, 190, 140));
    EXPECT_EQ((Rgb{255, 255, 255}), PixelAt(shown, 300, 250));
    // The first draw after an open lists the page's tables.
    EXPECT_TRUE(sink.Logged("(0)vorne \t  bitmap_count = (0)", false));
}

TEST_F(DrawTest, EveryDrawPresentsOneFrame)
{
    std::vector<PageObject> objects = {PageObject{"mc_1", 0, 0, 4000, 3000, SwfRgba{255, 0, 0}}};
    ASSERT_TRUE(Open(player, PageSwf(objects)));
    const uint64_t before = surface.Presented().presents;
    for (int draw = 1; draw <= 3; ++draw) {
        player.Draw(nullptr);
        EXPECT_EQ(before + static_cast<uint64_t>(draw), surface.Presented().presents) << draw;
    }
}

// Hidden and shown again, a page gets a new surface and context: its
// program and textures are made again there.
TEST_F(DrawTest, PageIsDrawnAgainOnASurfaceMadeAgain)
{
    const std::string jpeg = CjpegOf(folder, 64, 48);
    ASSERT_TRUE(Open(player, jpeg));
    player.Draw(nullptr);
    const OhosHost::PresentedFrame first = surface.Presented();
    ASSERT_NE(PixelAt(first, 0, 0), PixelAt(first, 399, 299)) << "the picture is shown";

    for (int again = 1; again <= 2; ++again) {
        surface.MakeAgain();
        player.Draw(nullptr);
        EXPECT_TRUE(first.rgba == surface.Presented().rgba) << again;
    }
    // A page opened after the change is drawn in the new context too.
    ASSERT_TRUE(Open(player, jpeg));
    player.Draw(nullptr);
    EXPECT_TRUE(first.rgba == surface.Presented().rgba);
}

// A page whose picture takes more than a frame to make shows nothing of it
// until it is made and asks its host for the frames that make it, no more;
// one whose pictures cannot all be held asks for none, and draws the same
// pixels every time. The host draws again when asked; on a clock that
// never moves, the frames' charges alone decide.
namespace {

struct PagePicture {
    int width, height;
    SwfRgba colour;
};

// A page of 4000 x 3000 twips with the pictures side by side over it.
std::string PicturesSideBySide(const std::vector<PagePicture>& pictures)
{
    std::string tags = SetBackgroundColorTag(255, 255, 255);
    const int stripe = 4000 / static_cast<int>(pictures.size());
    for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
        const PagePicture& picture = pictures[static_cast<size_t>(i)];
        SwfShapeRecords records(1, 0);
        records.MoveTo(i * stripe, 0, 1);
        records.RectangleTo((i + 1) * stripe, 3000);
        SwfPlace place;
        place.character_id = 100 + i;
        place.depth = 1 + i;
        tags += ColourMappedPictureTag(1 + i, picture.width, picture.height, picture.colour) +
                DefineShapeTag(2, 100 + i, SwfRect(i * stripe, (i + 1) * stripe, 0, 3000),
                               StyleArray({BitmapFillStyle(0x41, 1 + i, SwfMatrixFields())}), StyleArray({}), records) +
                PlaceObject2Tag(place);
    }
    SwfHeader header;
    header.x_max = 4000;
    header.y_max = 3000;
    return SwfFile(header, tags + ShowFrameTag() + EndTag());
}

}  // namespace

TEST_F(DrawTest, APageAsksForTheFramesThatMakeItsPicturesAndNoMore)
{
    engine_context& engine = *player.EngineContext();
    engine.set_cpu_clock(StillCpuClock);
    const SwfRgba red{200, 40, 40};
    const SwfRgba blue{40, 40, 200};
    const struct {
        const char* what;
        std::vector<PagePicture> pictures;
        // What a frame may do, textures included; 0 for what it may.
        int64_t frame_turns;
        int asks;
        // Across the page once settled.
        std::vector<Rgb> shown;
    } pages[] = {
        {"a 4096 x 4096 picture of more than a frame's work",
         {{4096, 4096, red}},
         static_cast<int64_t>(k_texture_turns + 4096.0 * 4096 * 4 * k_texture_byte_turns) + work_meter::k_max_turns / 4,
         1,
         {Rgb{200, 40, 40}}},
        {"a 4000 x 3000 and a 4096 x 4096 picture, the page holding one",
         {{4000, 3000, red}, {4096, 4096, blue}},
         0,
         0,
         {Rgb{200, 40, 40}, Rgb{255, 255, 255}}},
    };
    work_meter& frames = engine.m_frame_budget.work();
    for (const auto& page : pages) {
        SCOPED_TRACE(page.what);
        if (page.frame_turns > 0) {
            frames.set_max_turns(page.frame_turns);
            frames.set_max_grants(0, 0);
        }
        ASSERT_TRUE(Open(player, PicturesSideBySide(page.pictures)));
        // The host draws, and draws again each time it is asked.
        int asks = 0;
        for (;;) {
            const int asked = sink.needDraws;
            player.Draw(nullptr);
            if (sink.needDraws == asked || asks == 10)
                break;
            ++asks;
        }
        EXPECT_EQ(page.asks, asks);
        const OhosHost::PresentedFrame settled = surface.Presented();
        const int count = static_cast<int>(page.shown.size());
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(page.shown[static_cast<size_t>(i)], PixelAt(settled, 400 * (2 * i + 1) / (2 * count), 150)) << i;
        for (int draw = 0; draw < 3; ++draw) {
            const int asked = sink.needDraws;
            player.Draw(nullptr);
            EXPECT_EQ(asked, sink.needDraws);
            EXPECT_TRUE(settled.rgba == surface.Presented().rgba) << "draw " << draw;
        }
        frames.set_max_turns(work_meter::k_max_turns);
        frames.set_max_grants(frame_budget::k_max_granted_turns, frame_budget::k_max_granted_cpu_seconds);
    }
}

TEST_F(DrawTest, AfterFreeRenderNothingIsDrawn)
{
    player.FreeRender();
    player.FreeRender();
    player.Draw(nullptr);
    EXPECT_TRUE(sink.Logged("(0)vorne Render not ready", true));
    EXPECT_EQ(0, sink.beginDraws);
}

TEST_F(DrawTest, CloseFreesThePageTexturesAtTheNextDraw)
{
    ASSERT_TRUE(Open(player, CjpegOf(folder, 64, 48)));
    player.Draw(nullptr);
    const std::vector<GLuint> textures = DumpedTextures(sink);
    ASSERT_EQ(1u, textures.size());
    EXPECT_EQ(std::vector<bool>{true}, AreTextures(textures));
    const int needDraws = sink.needDraws;
    player.CloseFile();
    EXPECT_EQ(needDraws + 1, sink.needDraws);
    player.Draw(nullptr);
    EXPECT_EQ(std::vector<bool>{false}, AreTextures(textures));
}

TEST_F(DrawTest, WithoutASinkCloseLeavesTheTextures)
{
    ASSERT_TRUE(Open(player, CjpegOf(folder, 64, 48)));
    player.Draw(nullptr);
    const std::vector<GLuint> textures = DumpedTextures(sink);
    ASSERT_EQ(1u, textures.size());
    player.SetSink(nullptr);
    player.CloseFile();
    player.Draw(nullptr);
    EXPECT_EQ(std::vector<bool>{true}, AreTextures(textures));
}

TEST_F(DrawTest, TwoPlayersKeepTheirOwnPages)
{
    RecordingSwfSink otherSink;
    SwfPlayerImpl other;
    other.SetSink(&otherSink);
    ASSERT_TRUE(Open(player, CjpegOf(folder, 64, 48)));
    ASSERT_TRUE(Open(other, CjpegOf(folder, 40, 30)));
    player.Draw(nullptr);
    other.Draw(nullptr);
    const OhosHost::PresentedFrame before = surface.Presented();
    const std::vector<GLuint> otherTextures = DumpedTextures(otherSink);
    ASSERT_EQ(1u, otherTextures.size());

    player.CloseFile();
    player.Draw(nullptr);
    other.Draw(nullptr);
    const OhosHost::PresentedFrame after = surface.Presented();
    EXPECT_EQ(std::vector<bool>{true}, AreTextures(otherTextures));
    EXPECT_TRUE(before.rgba == after.rgba);
    EXPECT_NE(PixelAt(after, 0, 0), PixelAt(after, 399, 299));
}

}  // namespace
