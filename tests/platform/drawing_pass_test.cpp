// The test-scene pass, drawing callbacks, the image loader and the shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "base/util_api.h"
#include "platform/egl_core.h"
#include "platform/load_image.h"
#include "platform/plugin_manager.h"
#include "tests/platform/surface_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tool.h"

// Checks drawing that leaves the presenting to the caller, and the helpers around it. Render draws
// the test scene and keeps the context current, so the caller can add to it, swap and then release
// the context; GetRender only hands over the surface's EGL objects with nothing current. The image
// loader is compared with ffmpeg's decoding of the same file, and the shape helpers are called
// without any surface.
TEST(DrawingPass, TestSceneShowsThePictureAndARedTriangleAndStaysCurrent)
{
    // The picture has to be in the cache folder before Render runs. Its single colour, 0x2040a0,
    // gives the three bytes expected below.
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "color=c=0x2040a0:s=64x64,format=rgb24", "-frames:v", "1",
                        std::string(CUtilAPI::GetCacheTmpPath()) + "/test_scene.png"}));
    TestSurface surface("SWF_01(RGB)", 80, 60);
    int calls = 0;

    PluginManager::GetInstance()->Render("SWF_01(RGB)", [&](StEglInfo&) { ++calls; });
    EXPECT_EQ(surface.Presented().presents, 0u) << "the caller presents what it draws on the scene";
    ASSERT_NE(eglGetCurrentContext(), EGL_NO_CONTEXT) << "the caller draws on after the pass";
    eglSwapBuffers(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW));

    const OhosHost::PresentedFrame shown = surface.Presented();
    ASSERT_EQ(shown.presents, 1u);
    // A point a tenth of the way in from the corner, outside the triangle. The second point, (40,
    // 36) of 80x60, lies inside it.
    const uint8_t* picture = shown.Pixel(8, 6);
    EXPECT_EQ(picture[0], 0x20);
    EXPECT_EQ(picture[1], 0x40);
    EXPECT_EQ(picture[2], 0xa0);
    const uint8_t* triangle = shown.Pixel(40, 36);
    EXPECT_EQ(triangle[0], 255);
    EXPECT_EQ(triangle[1], 0);
    EXPECT_EQ(triangle[2], 0);
    EXPECT_EQ(calls, 0);
    // Releases the context before the surface goes out of scope, since the pass left it current on
    // this thread.
    eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

TEST(DrawingPass, PassOnASurfaceWithoutEglLogsOnce)
{
    // Given no size, unlike the surfaces that are drawn on, this one has no EGL objects.
    TestSurface exported("SWF_04(RGB)");
    LogCapture log;

    PluginManager::GetInstance()->Render("SWF_04(RGB)", nullptr);
    // An unknown id is passed as well, and the two calls together may log only one line.
    PluginManager::GetInstance()->Render("no-such-surface", nullptr);

    EXPECT_EQ(log.Count("PrepareDraw: param error"), 1u);
}

TEST(DrawingPass, GetRenderCallsBackOnceWithTheSurfaceObjects)
{
    TestSurface surface("video-callback", 32, 32);
    int calls = 0;

    // An empty callback has to be accepted without being invoked; only the second call is counted.
    PluginManager::GetInstance()->GetRender("video-callback", DrawCallback());
    PluginManager::GetInstance()->GetRender("video-callback", [&](StEglInfo& info) {
        ++calls;
        EXPECT_NE(info.eglSurface_, EGL_NO_SURFACE);
        EXPECT_NE(info.eglContext_, EGL_NO_CONTEXT);
        // Nothing is current inside the callback: code that wants to draw there must make the
        // context current itself.
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    });

    EXPECT_EQ(calls, 1);
    EXPECT_EQ(surface.Presented().presents, 0u);
}

TEST(LoadImage, DecodesPngToRgbaRowsTopFirst)
{
    TempFolder folder;
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc2", "-frames:v", "1", "-vf", "scale=7:5", folder / "picture.png"}));
    // The reference is decoded from the same PNG by ffmpeg, 7 * 5 * 4 = 140 bytes, so neither the
    // scaling nor the PNG encoding can cause a difference.
    ASSERT_TRUE(Ffmpeg({"-i", folder / "picture.png", "-pix_fmt", "rgba", "-f", "rawvideo", folder / "picture.rgba"}));
    const std::string expected = ReadWholeFile(folder / "picture.rgba");

    LoadedImage image;
    ASSERT_TRUE(LoadImage(folder / "picture.png", image));
    EXPECT_EQ(image.width, 7);
    EXPECT_EQ(image.height, 5);
    EXPECT_EQ(std::string(image.pixels.begin(), image.pixels.end()), expected);

    LogCapture log;
    // The image still holds the picture loaded above, so this also checks that a failed load
    // empties it.
    EXPECT_FALSE(LoadImage(folder / "missing.png", image));
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
    // Begins like a PNG but has no valid signature, so the file opens and the decoding fails.
    WriteWholeFile(folder / "broken.png", "\x89PNG not really");
    EXPECT_FALSE(LoadImage(folder / "broken.png", image));
    EXPECT_EQ(log.Count("LoadImage"), 2u);

    // The test scene's picture may be left out: only a broken one is an error.
    log.Clear();
    // Loads a picture again so that the next failure has something to clear.
    ASSERT_TRUE(LoadImage(folder / "picture.png", image));
    EXPECT_FALSE(LoadOptionalImage(folder / "missing.png", image));
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(LoadOptionalImage(folder / "picture.png", image));
    EXPECT_EQ(image.width, 7);
    EXPECT_FALSE(LoadOptionalImage(folder / "broken.png", image));
    // The one line comes from the broken file; the missing one was passed over silently.
    EXPECT_EQ(log.Count("LoadImage"), 1u);
}

TEST(TestShapes, RotateAndChangeColor)
{
    float x = 1.0f;
    float y = 0.0f;
    // A quarter turn about the origin takes (1, 0) to (0, 1), which fixes the direction as
    // counterclockwise. The coordinates are changed in place, and a float cannot hold half of pi
    // exactly, hence the tolerance.
    EGLCore::Rotate2d(0.0f, 0.0f, x, y, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(x, 0.0f, 1e-6f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);

    // A core that never completed a draw.
    EGLCore core;
    LogCapture log;
    // An arbitrary value that must survive: without a completed draw the call neither writes the
    // result nor logs.
    int result = 7;
    core.ChangeColor(result);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(log.Count("ChangeColor"), 0u);
}
