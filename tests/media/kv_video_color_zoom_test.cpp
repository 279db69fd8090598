/*
 * Runs the colour space converter and scaler on pictures made in memory and checks the bytes that
 * come back. MakeZoom creates and initialises a converter, and the tests then pass packed buffers
 * or plane sets through it. Flat colours and the red over blue picture give results that can be
 * worked out by hand, while noisy pictures are compared with what the ffmpeg program makes of the
 * same bytes. Further tests fix the output lengths for odd sizes and the refusal of formats and
 * sizes that Init does not take.
 */
#include "media/codec/kv_video_color_zoom_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/media/codec_ptrs.h"
#include "tests/support/media_tool.h"

namespace {

// Checks the result of Init with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The converter is returned even when Init was expected to fail, so a test can go on to try
// a conversion on it.
ZoomPtr MakeZoom(int w, int h, KVPixFmt in, int outW, int outH, KVPixFmt out, BOOL flip, int expected = RV_OK)
{
    ZoomPtr zoom(CreateColorSpaceZoom());
    EXPECT_EQ(expected, zoom->Init(static_cast<WORD>(w), static_cast<WORD>(h), in, outW, outH, out, flip, FALSE));
    return zoom;
}

// RGB24 picture whose top half is red and bottom half blue.
std::vector<uint8_t> RedOverBlue(int w, int h)
{
    // Three bytes a pixel with no row padding: a 16 x 16 picture has 768 bytes, of which the first
    // 384 are red.
    std::vector<uint8_t> picture;
    for (int row = 0; row < h; ++row) {
        for (int col = 0; col < w; ++col) {
            const bool top = row < h / 2;
            picture.insert(picture.end(), {static_cast<uint8_t>(top ? 255 : 0), 0, static_cast<uint8_t>(top ? 0 : 255)});
        }
    }
    return picture;
}

} // namespace

TEST(KvVideoColorZoomTest, FlipReadsTheSourceBottomRowFirst)
{
    for (BOOL flip : {FALSE, TRUE}) {
        // to I420 and back to RGBA, flipping on the way back
        auto toI420 = MakeZoom(16, 16, KV_PIX_FMT_RGB24, 16, 16, KV_PIX_FMT_I420, FALSE);
        // Only this second step gets the flip, so the I420 picture is the same in both rounds.
        // With the flip, the first row out is the bottom row of the source, which is blue.
        auto toRgba = MakeZoom(16, 16, KV_PIX_FMT_I420, 16, 16, KV_PIX_FMT_RGBA, flip);
        std::vector<uint8_t> rgb = RedOverBlue(16, 16);
        LPBYTE i420 = nullptr;
        DWORD i420Len = 0;
        ASSERT_EQ(RV_OK, toI420->ConvertColorSpace(rgb.data(), static_cast<DWORD>(rgb.size()), i420, i420Len));
        // 256 luma bytes and two chroma planes of 8 x 8 make 384.
        ASSERT_EQ(16u * 16 * 3 / 2, i420Len);
        LPBYTE rgba = nullptr;
        DWORD rgbaLen = 0;
        ASSERT_EQ(RV_OK, toRgba->ConvertColorSpace(i420, i420Len, rgba, rgbaLen));
        ASSERT_EQ(16u * 16 * 4, rgbaLen);
        const uint8_t* first = rgba;
        // Row 15 starts at byte 15 * 16 * 4 = 960.
        const uint8_t* last = rgba + 15 * 16 * 4;
        // In RGBA, byte 0 is red and byte 2 is blue. The wide limits of 200 and 50 allow for the
        // loss on the way through YUV.
        EXPECT_GT(first[flip ? 2 : 0], 200) << "flip " << int(flip);
        EXPECT_LT(first[flip ? 0 : 2], 50) << "flip " << int(flip);
        EXPECT_GT(last[flip ? 0 : 2], 200) << "flip " << int(flip);
    }
}

// Noisy pictures, scaled and converted, byte for byte as ffmpeg's own bicubic
// scaler gives them: channel order, filter and output byte order all show.
TEST(KvVideoColorZoomTest, MatchesFfmpegsBicubicScaler)
{
    // inLen is the packed size without row padding, for example 40 * 30 * 3 / 2 = 1800 for I420.
    // The RGB565 case is compared with ffmpeg's big-endian variant, so the high byte of each pixel
    // has to come first.
    const struct
    {
        KVPixFmt in, out;
        const char *ffIn, *ffOut;
        int w, h, outW, outH;
        DWORD inLen;
    } cases[] = {
        {KV_PIX_FMT_BGR24, KV_PIX_FMT_I420, "bgr24", "yuv420p", 64, 48, 40, 30, 64 * 48 * 3},
        {KV_PIX_FMT_RGB24, KV_PIX_FMT_I420, "rgb24", "yuv420p", 64, 48, 40, 30, 64 * 48 * 3},
        {KV_PIX_FMT_I420, KV_PIX_FMT_BGR24, "yuv420p", "bgr24", 40, 30, 64, 48, 40 * 30 * 3 / 2},
        {KV_PIX_FMT_I420, KV_PIX_FMT_RGB24, "yuv420p", "rgb24", 40, 30, 40, 30, 40 * 30 * 3 / 2},
        {KV_PIX_FMT_I420, KV_PIX_FMT_RGB565, "yuv420p", "rgb565be", 64, 48, 40, 30, 64 * 48 * 3 / 2},
        {KV_PIX_FMT_NV21, KV_PIX_FMT_I420, "nv21", "yuv420p", 64, 48, 96, 72, 64 * 48 * 3 / 2},
        {KV_PIX_FMT_YUYV422, KV_PIX_FMT_RGBA, "yuyv422", "rgba", 64, 48, 40, 30, 64 * 48 * 2},
    };
    TempFolder folder;
    // A fixed seed gives the same noise on every run, so a mismatch can be reproduced.
    std::mt19937 random(66);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ffIn) + " -> " + c.ffOut);
        std::string picture(c.inLen, '\0');
        for (char& byte : picture) {
            byte = static_cast<char>(random() & 0xFF);
        }
        auto zoom = MakeZoom(c.w, c.h, c.in, c.outW, c.outH, c.out, FALSE);
        LPBYTE out = nullptr;
        DWORD outLen = 0;
        ASSERT_EQ(RV_OK, zoom->ConvertColorSpace(reinterpret_cast<LPBYTE>(picture.data()), c.inLen, out, outLen));

        WriteWholeFile(folder / "in.raw", picture);
        // Raw video has no header, so the format and size in front of -i describe the input. The
        // options after it apply to the output, and the filter flag has to name bicubic for the
        // bytes to agree.
        ASSERT_TRUE(Ffmpeg({"-f", "rawvideo", "-pix_fmt", c.ffIn, "-s", std::to_string(c.w) + "x" + std::to_string(c.h),
                            "-i", folder / "in.raw", "-sws_flags", "bicubic", "-vf",
                            "scale=" + std::to_string(c.outW) + ":" + std::to_string(c.outH), "-pix_fmt", c.ffOut,
                            "-f", "rawvideo", folder / "out.raw"}));
        const std::string expected = ReadWholeFile(folder / "out.raw");
        ASSERT_EQ(expected.size(), outLen);
        // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of binary bytes.
        EXPECT_TRUE(expected == std::string(reinterpret_cast<const char*>(out), outLen));
    }
}

TEST(KvVideoColorZoomTest, ScalesAndReportsFormatSizes)
{
    // Odd sizes round the chroma planes up: 7 x 5 in I420 has 35 luma bytes and two planes of 4 x
    // 3, 59 in all. The 33 x 17 case doubles both sides and gives 66 * 34 * 2 = 4488 bytes.
    const struct
    {
        KVPixFmt in, out;
        int w, h, outW, outH;
        DWORD outLen;
    } cases[] = {
        {KV_PIX_FMT_I420, KV_PIX_FMT_RGB24, 7, 5, 7, 5, 7 * 5 * 3},
        {KV_PIX_FMT_I420, KV_PIX_FMT_I420, 7, 5, 7, 5, 7 * 5 + 2 * 4 * 3},
        {KV_PIX_FMT_NV21, KV_PIX_FMT_I420, 64, 48, 32, 24, 32 * 24 * 3 / 2},
        {KV_PIX_FMT_BGR24, KV_PIX_FMT_YUYV422, 33, 17, 66, 34, 66 * 34 * 2},
        {KV_PIX_FMT_YUYV422, KV_PIX_FMT_BGR24, 10, 4, 10, 4, 10 * 4 * 3},
        {KV_PIX_FMT_YUV411P, KV_PIX_FMT_NV12, 16, 8, 16, 8, 16 * 8 * 3 / 2},
    };
    for (const auto& c : cases) {
        for (BOOL flip : {FALSE, TRUE}) {
            auto zoom = MakeZoom(c.w, c.h, c.in, c.outW, c.outH, c.out, flip);
            // an input of exactly the source picture's size
            std::vector<uint8_t> picture(static_cast<size_t>(c.w) * c.h * 4, 0x80);
            LPBYTE out = nullptr;
            DWORD outLen = 0;
            DWORD inLen = 0;
            // Finds the input size by offering one byte more each time until the converter
            // accepts. Four bytes a pixel is more than any input format in the table needs, so the
            // search has room to succeed; inLen stays 0 if no length is taken.
            for (DWORD size = 1; size <= picture.size(); ++size) {
                if (zoom->ConvertColorSpace(picture.data(), size, out, outLen) == RV_OK) {
                    inLen = size;
                    break;
                }
            }
            ASSERT_NE(0u, inLen) << c.in << "->" << c.out;
            // In the search the buffer had spare bytes behind the accepted length. This copy ends
            // exactly where the picture does, so a read past the picture would leave the vector.
            std::vector<uint8_t> exact(picture.begin(), picture.begin() + inLen);
            ASSERT_EQ(RV_OK, zoom->ConvertColorSpace(exact.data(), inLen, out, outLen)) << c.in << "->" << c.out;
            EXPECT_EQ(c.outLen, outLen) << c.in << "->" << c.out;
        }
    }
}

// Camera pictures (NV21, NV12) become I420 at their own size; sizes whose
// chroma rows are no multiple of 16 bytes included.
TEST(KvVideoColorZoomTest, SemiPlanarToPlanarAtAnySize)
{
    // The planar chroma rows are 88, 180, 19 and 320 bytes wide. The first three leave 8, 4 and 3
    // bytes over after blocks of 16, and the last divides evenly.
    const struct
    {
        int w, h;
    } sizes[] = {{176, 144}, {360, 640}, {38, 2}, {640, 480}};
    for (const auto& size : sizes) {
        for (KVPixFmt in : {KV_PIX_FMT_NV21, KV_PIX_FMT_NV12}) {
            // The checks are the same for both output codes: the U plane directly after the luma,
            // then V.
            for (KVPixFmt out : {KV_PIX_FMT_I420, KV_PIX_FMT_YV12}) {
                const size_t luma = static_cast<size_t>(size.w) * size.h;
                // Samples in one chroma plane. The division is exact because the widths and
                // heights are even: 38 x 2 has 76 luma and 19 samples of each chroma.
                const size_t chroma = luma / 4;
                // Y 100 and, as the format orders them, U 60 and V 200
                std::vector<uint8_t> picture(luma, 100);
                for (size_t i = 0; i < chroma; ++i) {
                    const bool vFirst = in == KV_PIX_FMT_NV21;
                    picture.insert(picture.end(), {static_cast<uint8_t>(vFirst ? 200 : 60),
                                                   static_cast<uint8_t>(vFirst ? 60 : 200)});
                }
                auto zoom = MakeZoom(size.w, size.h, in, size.w, size.h, out, FALSE);
                LPBYTE pOut = nullptr;
                DWORD outLen = 0;
                ASSERT_EQ(RV_OK, zoom->ConvertColorSpace(picture.data(), static_cast<DWORD>(picture.size()), pOut,
                                                         outLen));
                ASSERT_EQ(luma + 2 * chroma, outLen);
                const std::vector<uint8_t> result(pOut, pOut + outLen);
                const std::vector<uint8_t> y(luma, 100);
                const std::vector<uint8_t> u(chroma, 60);
                const std::vector<uint8_t> v(chroma, 200);
                EXPECT_TRUE(std::equal(y.begin(), y.end(), result.begin())) << size.w << "x" << size.h;
                EXPECT_TRUE(std::equal(u.begin(), u.end(), result.begin() + luma)) << size.w << "x" << size.h;
                EXPECT_TRUE(std::equal(v.begin(), v.end(), result.begin() + luma + chroma)) << size.w << "x" << size.h;
            }
        }
    }
}

TEST(KvVideoColorZoomTest, FramesInAndOut)
{
    auto zoom = MakeZoom(8, 8, KV_PIX_FMT_I420, 4, 4, KV_PIX_FMT_I420, FALSE);
    std::vector<uint8_t> y(64, 200);
    std::vector<uint8_t> u(16, 90);
    std::vector<uint8_t> v(16, 160);
    // Plane pointers first, then their strides: 8 bytes a luma row and 4 a chroma row, matching
    // the 64 and 16 byte vectors. The unused fourth plane is null with stride 0.
    kvvideframe in = {{y.data(), u.data(), v.data(), nullptr}, {8, 4, 4, 0}};
    kvvideframe result = {};
    // The checks below read result itself, so Swscale has to fill the struct it is handed.
    kvvideframe* pResult = &result;
    ASSERT_EQ(RV_OK, zoom->Swscale(in, pResult));
    ASSERT_NE(nullptr, result.data[2]);
    // A flat picture stays flat when scaled, so a tolerance of 2 covers only rounding.
    EXPECT_NEAR(200, result.data[0][0], 2);
    EXPECT_NEAR(90, result.data[1][0], 2);
    EXPECT_NEAR(160, result.data[2][0], 2);
    // Rows may be padded, so the stride is at least the width of 4 and need not equal it.
    EXPECT_GE(result.linesize[0], 4);
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    ASSERT_EQ(RV_OK, zoom->ConvertColorSpace(in, out, outLen));
    ASSERT_EQ(24u, outLen);
    // packed: 4 x 4 luma, then 2 x 2 of each chroma plane
    EXPECT_NEAR(200, out[15], 2);
    EXPECT_NEAR(90, out[16], 2);
    EXPECT_NEAR(160, out[23], 2);
}

TEST(KvVideoColorZoomTest, RefusesCodesItDoesNotTake)
{
    // RGB565 is refused here as an input although the bicubic test uses it as an output, so the
    // two directions take different sets of formats.
    MakeZoom(16, 16, KV_PIX_FMT_I420, 16, 16, KV_PIX_FMT_BGRA, FALSE, RV_ERROR_FAILURE);
    MakeZoom(16, 16, KV_PIX_FMT_RGB565, 16, 16, KV_PIX_FMT_I420, FALSE, RV_ERROR_FAILURE);
    MakeZoom(16, 16, static_cast<KVPixFmt>(99), 16, 16, KV_PIX_FMT_I420, FALSE, RV_ERROR_FAILURE);
    MakeZoom(0, 16, KV_PIX_FMT_I420, 16, 16, KV_PIX_FMT_RGB24, FALSE, RV_ERROR_FAILURE);
    auto zoom = MakeZoom(16, 16, KV_PIX_FMT_I420, 0, 16, KV_PIX_FMT_RGB24, FALSE, RV_ERROR_FAILURE);
    // The picture has the right I420 length of 384 bytes, so the refusal comes from the failed
    // Init and not from a bad size.
    std::vector<uint8_t> picture(16 * 16 * 3 / 2);
    LPBYTE out = nullptr;
    DWORD outLen = 0;
    EXPECT_EQ(RV_ERROR_FAILURE, zoom->ConvertColorSpace(picture.data(), static_cast<DWORD>(picture.size()), out, outLen));
}
