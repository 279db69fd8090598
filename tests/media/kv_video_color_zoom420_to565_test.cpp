/*
 * Checks conversion of I420 pictures to RGB565 through the colour-space wrapper, which uses lookup
 * tables when the size is unchanged and libswscale when it scales. Init picks the route and must
 * succeed before any conversion. The two routes write their 16-bit words in opposite byte order,
 * so To565, which reads little-endian words, suits the table route, and the scaling test puts its
 * words together itself.
 */
#include "media/codec/kv_video_color_zoom_wrapper.h"

#include "tests/media/codec_ptrs.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Packed I420 of one colour, sized exactly (chroma rounded up for odd sizes).
std::vector<uint8_t> SolidI420(int w, int h, uint8_t y, uint8_t u, uint8_t v)
{
    const size_t luma = static_cast<size_t>(w) * h;
    // Rounding up gives a 5 x 3 picture 3 x 2 chroma samples per plane, so it takes 15 + 6 + 6 =
    // 27 bytes.
    const size_t chroma = static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2);
    std::vector<uint8_t> picture(luma, y);
    picture.insert(picture.end(), chroma, u);
    picture.insert(picture.end(), chroma, v);
    return picture;
}

// Copies the pixels out of the converter's buffer, so results stay valid when the same converter
// is used again.
std::vector<uint16_t> To565(IColorSpaceZoom& zoom, std::vector<uint8_t> picture)
{
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    EXPECT_EQ(RV_OK, zoom.ConvertColorSpace(picture.data(), static_cast<DWORD>(picture.size()), out, outLen));
    std::vector<uint16_t> pixels(outLen / 2);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<uint16_t>(out[2 * i] | out[2 * i + 1] << 8); // little-endian words
    }
    return pixels;
}

ZoomPtr Make565(int w, int h)
{
    ZoomPtr zoom(CreateColorSpaceZoom());
    // Equal input and output sizes select the table route.
    EXPECT_EQ(RV_OK, zoom->Init(static_cast<WORD>(w), static_cast<WORD>(h), KV_PIX_FMT_I420, w, h, KV_PIX_FMT_RGB565,
                                TRUE, FALSE));
    return zoom;
}

} // namespace

TEST(KvVideoColorZoom420To565Test, WrapperPicksTheTableOnlyAtUnchangedSize)
{
    LogCapture log;
    ZoomPtr zoom(CreateColorSpaceZoom());
    EXPECT_EQ(RV_OK, zoom->Init(320, 240, KV_PIX_FMT_I420, 320, 240, KV_PIX_FMT_RGB565, FALSE, FALSE));
    // The log line is how the test sees which route Init chose.
    EXPECT_EQ(1u, log.Count("create 565"));
    // A second Init on the same object replaces the first route with the scaler.
    EXPECT_EQ(RV_OK, zoom->Init(320, 240, KV_PIX_FMT_I420, 640, 480, KV_PIX_FMT_RGB565, FALSE, FALSE));
    EXPECT_EQ(1u, log.Count("create normal"));

    // libswscale writes big-endian words (and dithers): grey reads as grey only that way round.
    std::vector<uint8_t> grey = SolidI420(320, 240, 128, 128, 128);
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    ASSERT_EQ(RV_OK, zoom->ConvertColorSpace(grey.data(), static_cast<DWORD>(grey.size()), out, outLen));
    ASSERT_EQ(640u * 480 * 2, outLen);
    for (int i = 0; i < 8; ++i) {
        const int word = out[2 * i] << 8 | out[2 * i + 1];
        const int red = word >> 11;
        const int green = (word >> 5) & 0x3F;
        const int blue = word & 0x1F;
        // Grey 128 becomes 128 >> 3 = 16 in the five-bit channels and 128 >> 2 = 32 in the six-bit
        // green. The margins leave room for dithering.
        EXPECT_NEAR(16, red, 1) << std::hex << word;
        EXPECT_NEAR(32, green, 2) << std::hex << word;
        EXPECT_NEAR(16, blue, 1) << std::hex << word;
    }
}

TEST(KvVideoColorZoom420To565Test, ColoursComeFromTheTables)
{
    const struct
    {
        uint8_t y, u, v;
        // The mask limits a case to the channel it is about; the extreme chroma values shift the
        // other channels too. Mid-grey is 16 << 11 | 32 << 5 | 16 = 0x8410.
        uint16_t mask, expected;
    } cases[] = {
        {128, 128, 128, 0xFFFF, 0x8410}, // mid-grey
        {255, 128, 255, 0xF800, 0xF800}, // red saturates
        {0, 0, 128, 0x001F, 0x0000},     // blue floors at 0
        {0, 128, 128, 0xFFFF, 0x0000},   // black
        {255, 128, 128, 0xFFFF, 0xFFFF}, // white
    };
    auto zoom = Make565(4, 2);
    for (const auto& c : cases) {
        for (uint16_t pixel : To565(*zoom, SolidI420(4, 2, c.y, c.u, c.v))) {
            EXPECT_EQ(c.expected, pixel & c.mask) << int(c.y) << "," << int(c.u) << "," << int(c.v);
        }
    }
}

TEST(KvVideoColorZoom420To565Test, OddSizesFillEveryPixelFromExactlySizedPlanes)
{
    auto zoom = Make565(5, 3);
    std::vector<uint16_t> pixels = To565(*zoom, SolidI420(5, 3, 128, 128, 128));
    ASSERT_EQ(15u, pixels.size());
    for (uint16_t pixel : pixels) {
        EXPECT_EQ(0x8410, pixel);
    }

    // One chroma sample per 2 x 2 block: the right column and bottom row use the last ones.
    std::vector<uint8_t> picture = SolidI420(5, 3, 0, 128, 128);
    const size_t luma = 15;
    picture[luma + 2] = 0;       // U of the block holding column 4, rows 0-1
    // V starts 6 bytes after U, and index 5 is chroma row 1, column 2.
    picture[luma + 6 + 5] = 255; // V of the block holding columns 4, row 2
    pixels = To565(*zoom, picture);
    EXPECT_EQ(0, pixels[0]);
    // With Y at 0, a U of 0 pushes blue below its floor but raises green, so the pixel is no
    // longer black.
    EXPECT_NE(0, pixels[4]);
    EXPECT_NE(0, pixels[14] & 0xF800);
    // Pixel 13 is row 2, column 3. It uses chroma column 1, which is still neutral, so red must
    // not spread to it.
    EXPECT_EQ(0, pixels[13] & 0xF800);
}

TEST(KvVideoColorZoom420To565Test, RefusesWhatItCannotConvert)
{
    ZoomPtr zoom(CreateColorSpaceZoom());
    std::vector<uint8_t> picture = SolidI420(4, 4, 1, 2, 3);
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->ConvertColorSpace(picture.data(), 24, out, outLen)) << "no Init";
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->Init(0, 0, KV_PIX_FMT_I420, 0, 0, KV_PIX_FMT_RGB565, FALSE, FALSE));
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->Init(4000, 4000, KV_PIX_FMT_I420, 4000, 4000, KV_PIX_FMT_RGB565, FALSE, FALSE));
    // A failed Init must not leave a usable converter behind.
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->ConvertColorSpace(picture.data(), 24, out, outLen)) << "after a failed Init";

    ASSERT_EQ(RV_OK, zoom->Init(4, 4, KV_PIX_FMT_I420, 4, 4, KV_PIX_FMT_RGB565, FALSE, FALSE));
    // A 4 x 4 picture needs 16 + 4 + 4 = 24 bytes, so 23 is one too few.
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->ConvertColorSpace(picture.data(), 23, out, outLen)) << "short picture";
    // The same buffer described as planes: U at 16 and V at 20, with row lengths of 4, 2 and 2.
    kvvideframe frame = {{picture.data(), picture.data() + 16, picture.data() + 20, nullptr}, {4, 2, 2, 0}};
    kvvideframe result = {};
    kvvideframe* pResult = &result;
    // Swscale is refused on the table route, while ConvertColorSpace takes the same frame.
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->Swscale(frame, pResult));
    ASSERT_EQ(RV_OK, zoom->ConvertColorSpace(frame, pResult));
    EXPECT_NE(nullptr, result.data[0]);
    // Four pixels of two bytes make a row of 8.
    EXPECT_EQ(8, result.linesize[0]);
}
