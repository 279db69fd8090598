// Drawing pages on the player's surface, read back after each draw, and the
// textures the player frees.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdlib>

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

// A page whose picture takes more than a frame to make shows nothing of
// it until it is made, and asks its host for the frames that make it; on a
// clock that never moves, the frames' charges alone decide.
TEST_F(DrawTest, APictureTheFrameCannotFinishAsksForTheNextFrame)
{
    player.EngineContext()->set_cpu_clock(StillCpuClock);
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.RectangleTo(4000, 3000);
    SwfPlace place;
    place.character_id = 2;
    SwfHeader header;
    header.x_max = 4000;
    header.y_max = 3000;
    const std::string page =
        SwfFile(header, SetBackgroundColorTag(255, 255, 255) + ColourMappedPictureTag(1, 4096, 4096, SwfRgba{200, 40, 40}) +
                            DefineShapeTag(2, 2, SwfRect(0, 4000, 0, 3000),
                                           StyleArray({BitmapFillStyle(0x41, 1, SwfMatrixFields())}), StyleArray({}),
                                           records) +
                            PlaceObject2Tag(place) + ShowFrameTag() + EndTag());
    ASSERT_TRUE(Open(player, page));
    const int needDraws = sink.needDraws;
    player.Draw(nullptr);
    EXPECT_EQ((Rgb{255, 255, 255}), PixelAt(surface.Presented(), 200, 150));
    EXPECT_EQ(needDraws + 1, sink.needDraws);
    player.Draw(nullptr);
    EXPECT_EQ((Rgb{200, 40, 40}), PixelAt(surface.Presented(), 200, 150));
    EXPECT_EQ(needDraws + 1, sink.needDraws);
    EXPECT_EQ(std::vector<std::string>{}, sink.LinesWith("SWF page"));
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
