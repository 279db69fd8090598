// Whole pictures drawn on stand-in surfaces and read back from them.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gl_frame_draw.h"
#include "platform/plugin_manager.h"
#include "platform/rgb565_convert.h"
#include "tests/platform/surface_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// Draws whole pictures through the plugin manager and reads the presented surface back, checking
// position, row order and colour against ffmpeg's conversion or against known pixels. The number
// of presents tells whether a call drew at all. The limit below is a mean per colour channel, on a
// scale of 0 to 255, which leaves room for differences in scaling and rounding between the GL path
// and ffmpeg.
constexpr int kMaxMeanDifference = 8;

void ExpectPicture(const OhosHost::PresentedFrame& shown, int top, const std::vector<unsigned char>& reference,
                   int height)
{
    // Red, green and blue are judged separately, so an error in one channel is not averaged away
    // by the other two; alpha is not compared.
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LE(MeanDifference(shown, top, reference, height, channel), kMaxMeanDifference) << "channel " << channel;
    }
}

// Black rows above `top` and from `bottom` on; the rows next to them are not.
void ExpectBars(const OhosHost::PresentedFrame& shown, int top, int bottom)
{
    for (int row = 0; row < shown.height; ++row) {
        // `bottom` is the first row below the picture, so the picture covers the rows from `top`
        // to `bottom` - 1.
        const bool bar = row < top || row >= bottom;
        if (bar != RowIsBlack(shown, row)) {
            ADD_FAILURE() << "row " << row << (bar ? " should be black" : " should show the picture");
            // Stops at the first wrong row, as a shifted picture would otherwise report a failure
            // for each row it is off.
            return;
        }
    }
}

}  // namespace

TEST(GetRealXY, FitsThePictureKeepingItsRatio)
{
    // The tighter side fills the surface and the other is rounded down. 1280x720 on 1080x1080
    // gives a height of 1080 * 720 / 1280 = 607.5, so 607, and a y of (1080 - 607) / 2 = 236.5, so
    // 236. 720x1280 on 1920x1080 gives a width of 607 and an x of 656 in the same way.
    struct Case {
        int surfaceWidth, surfaceHeight, width, height;
        int64_t x, y;
        int outWidth, outHeight;
    } cases[] = {
        {1080, 1080, 1280, 720, 0, 236, 1080, 607},
        {1920, 1080, 720, 1280, 656, 0, 607, 1080},
        {1280, 720, 640, 360, 0, 0, 1280, 720},
        {641, 361, 641, 361, 0, 0, 641, 361},
    };
    for (const Case& c : cases) {
        // No expected value is negative, so an output the function failed to set shows up.
        int64_t x = -1;
        int64_t y = -1;
        int width = -1;
        int height = -1;
        GetRealXY(RECT{0, 0, c.surfaceWidth, c.surfaceHeight}, c.width, c.height, x, y, width, height);
        EXPECT_EQ(x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(y, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.outHeight) << c.width << "x" << c.height;
    }
}

TEST(FrameDrawing, I420FrameIsFittedBetweenBlackBarsAndMatchesFfmpeg)
{
    TempFolder folder;
    TestPicture picture = MakeI420(folder, 1280, 720);
    TestSurface surface("video-bars", 1080, 1080);

    PluginManager::GetInstance()->DrawI420("video-bars", picture.Frame());

    // The viewport's y of 236 counts from the bottom: 236 black rows below
    // the picture, the other 237 above it.
    const int top = 1080 - 236 - 607;
    const OhosHost::PresentedFrame shown = surface.Presented();
    ASSERT_EQ(shown.presents, 1u);
    ExpectBars(shown, top, top + 607);
    ExpectPicture(shown, top, FfmpegRgba(folder, picture, 1080, 607), 607);
}

// Plane rows of an odd width are packed: read as padded to four bytes, each
// row would start further right than the last and the chroma read past its plane.
TEST(FrameDrawing, OddSizedI420FrameDrawsWithoutSkew)
{
    TempFolder folder;
    // Luma rows are 641 bytes and chroma rows 321. Rounded up to four they would be 644 and 324, a
    // drift of three bytes with each row.
    TestPicture picture = MakeI420(folder, 641, 361);
    // The surface has the picture's own size, so no bars and no scaling blur a skew.
    TestSurface surface("video-odd", 641, 361);

    PluginManager::GetInstance()->DrawI420("video-odd", picture.Frame());

    const OhosHost::PresentedFrame shown = surface.Presented();
    ASSERT_EQ(shown.presents, 1u);
    ExpectPicture(shown, 0, FfmpegRgba(folder, picture, 641, 361), 361);
}

TEST(FrameDrawing, ResizeRedrawsTheLastFrameWithoutNewPixels)
{
    TempFolder folder;
    TestPicture picture = MakeI420(folder, 1280, 720);
    TestSurface surface("video-resize", 1080, 1080);
    surface.Host().ChangeSurface(1000, 1000);
    EXPECT_EQ(surface.Presented().presents, 0u) << "nothing drawn yet, nothing to redraw";

    PluginManager::GetInstance()->DrawI420("video-resize", picture.Frame());
    // Keeps the original bytes for the reference, because the next line wipes the ones that were
    // drawn.
    const TestPicture drawn = picture;
    // With the caller's bytes zeroed, the redraw can show the picture only from what the first
    // draw already took over.
    std::fill(picture.bytes.begin(), picture.bytes.end(), 0);
    surface.Host().ChangeSurface(640, 640);

    const OhosHost::PresentedFrame shown = surface.Presented();
    // One present for the frame and one for the resize; the resize before the first frame added
    // none.
    ASSERT_EQ(shown.presents, 2u);
    ASSERT_EQ(shown.width, 640);
    // 1280x720 fitted into 640x640 is 640x360, which leaves bars of (640 - 360) / 2 = 140 rows.
    ExpectBars(shown, 140, 140 + 360);
    ExpectPicture(shown, 140, FfmpegRgba(folder, drawn, 640, 360), 360);
}

// Five pixels wide, two red rows over two blue ones, drawn on a surface of
// the same ratio: the top half is red, the bottom half blue. Rows of 15
// and 10 bytes are not padded either.
TEST(FrameDrawing, PackedPicturesShowTheirFirstRowOnTop)
{
    TestSurface surface("SWF_02(RGB)", 50, 40);
    // Samples the middle of each half, rows 10 and 30 of 40, well away from the edge at row 20
    // where scaling may mix the colours. The bottom is expected to have the top's red and blue
    // exchanged, so a swapped channel order fails as well as a flipped picture.
    const auto expectHalves = [&](const char* draw, uint8_t topRed, uint8_t topBlue) {
        const OhosHost::PresentedFrame shown = surface.Presented();
        const uint8_t* top = shown.Pixel(25, 10);
        const uint8_t* bottom = shown.Pixel(25, 30);
        EXPECT_EQ(top[0], topRed) << draw;
        EXPECT_EQ(top[2], topBlue) << draw;
        EXPECT_EQ(bottom[0], topBlue) << draw;
        EXPECT_EQ(bottom[2], topRed) << draw;
    };

    std::vector<unsigned char> rgb;
    std::vector<unsigned char> rgba;
    for (int pixel = 0; pixel < 20; ++pixel) {
        // Pixels 0 to 9 are the first two rows of five and are red; the other ten are blue.
        const unsigned char red = pixel < 10 ? 255 : 0;
        rgb.insert(rgb.end(), {red, 0, static_cast<unsigned char>(255 - red)});
        rgba.insert(rgba.end(), {red, 0, static_cast<unsigned char>(255 - red), 255});
    }
    std::vector<uint16_t> pixels565;
    ConvertRGB888toRGB565(rgb, pixels565);
    const auto* bytes565 = reinterpret_cast<const unsigned char*>(pixels565.data());
    TestPicture rgbPicture{5, 4, rgb};
    TestPicture rgbaPicture{5, 4, rgba};
    // 20 pixels of two bytes each, taken as they lie in memory: 40 bytes.
    TestPicture rgb565Picture{5, 4, std::vector<unsigned char>(bytes565, bytes565 + 2 * pixels565.size())};
    PluginManager& manager = *PluginManager::GetInstance();

    manager.DrawRGB("SWF_02(RGB)", rgbPicture.Frame(), EM_ROTATE_0);
    expectHalves("RGB", 255, 0);
    manager.DrawRGBA("SWF_02(RGB)", rgbaPicture.Frame(), EM_ROTATE_0);
    expectHalves("RGBA", 255, 0);
    manager.DrawRGB565("SWF_02(RGB)", rgb565Picture.Frame(), EM_ROTATE_0);
    expectHalves("RGB565", 255, 0);
    // The same picture turned by half a turn: blue is now on top.
    manager.DrawRGB565("SWF_02(RGB)", rgb565Picture.Frame(), EM_ROTATE_180);
    expectHalves("RGB565 upside down", 0, 255);
    EXPECT_EQ(surface.Presented().presents, 4u);
}

TEST(FrameDrawing, SurfaceWithoutEglLogsOnceAFrameAndDrawsNothing)
{
    TestSurface exported("video-not-created");
    // A 2x2 I420 picture takes 4 luma bytes and one for each chroma plane.
    TestPicture picture{2, 2, std::vector<unsigned char>(6, 128)};
    LogCapture log;

    PluginManager::GetInstance()->DrawI420("video-not-created", picture.Frame());
    PluginManager::GetInstance()->DrawI420("video-not-created", picture.Frame());

    EXPECT_EQ(log.Count("PrepareDraw: param error"), 2u);
}

TEST(Rgb565Convert, WidensAndNarrowsEachField)
{
    std::vector<uint8_t> rgb;
    // A full field has to widen to 255, so the low bits are filled in too. 0x8410 holds 16, 32 and
    // 16, which become 132, 130 and 132, where a plain shift would give 128 for all three.
    ConvertRGB565toRGB888({0xFFFF, 0x0000, 0xF800, 0x07E0, 0x001F, 0x8410}, rgb);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132}));

    std::vector<uint16_t> pixels;
    // The low bits are cut off: 8, 4, 8 is the smallest step of each field, 0x0800 + 0x0020 +
    // 0x0001 = 0x0821, and 7, 3, 7 falls to zero. The last two bytes are no whole pixel and yield
    // none.
    ConvertRGB888toRGB565({255, 255, 255, 8, 4, 8, 7, 3, 7, 1, 2}, pixels);
    EXPECT_EQ(pixels, (std::vector<uint16_t>{0xFFFF, 0x0821, 0x0000}));
}
