// The 16:9 size search and the plane reorderings of camera pictures; the
// whole conversion is compared with ffmpeg in the live speaker's tests.
#include <gtest/gtest.h>

#include <vector>

#include "platform/camera/camera_picture_convert.h"
#include "platform/frame.h"

TEST(GetRealSize, CutsNarrowSizesToSixteenByNine)
{
    // The expected heights are width * 9 / 16 rounded down, and all sizes are even: 712 gives
    // 400.5, so 400, whereas the full 720 would give the odd 405. 1920x1080 is already 16:9 and
    // stays as it is.
    const struct {
        int width, height, outWidth, outHeight;
    } cases[] = {
        {720, 1280, 712, 400}, {480, 640, 480, 270}, {1080, 1920, 1064, 598},
        {600, 800, 584, 328},  {1920, 1080, 1920, 1080},
        // Asked again after a wide size, a size gets its own answer, not
        // one remembered for an earlier narrow size.
        {1920, 1080, 1920, 1080}, {720, 1280, 712, 400},
    };
    for (const auto& c : cases) {
        // GetRealSize changes its arguments in place. Working on copies keeps the asked size for
        // the failure messages.
        int width = c.width;
        int height = c.height;
        GetRealSize(width, height);
        EXPECT_EQ(width, c.outWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.outHeight) << c.width << "x" << c.height;
    }
}

TEST(CrCb420ToI420, TurnedPicturesComeOutSixteenByNine)
{
    const struct {
        int width, height;
        VideoRotation rotation;
        int outWidth, outHeight;
    } cases[] = {
        {1280, 720, kVideoRotation_90, 712, 400},
        {1280, 720, kVideoRotation_270, 712, 400},
        {1920, 1080, kVideoRotation_270, 1064, 598},
    };
    for (const auto& c : cases) {
        // A uniform picture is enough, as the sizes and the return code are what is checked. The
        // output gets the size of the whole source, which is more than the cut picture needs.
        const std::vector<uint8_t> nv21(static_cast<size_t>(c.width) * c.height * 3 / 2, 128);
        std::vector<uint8_t> i420(nv21.size());
        int width = c.width;
        int height = c.height;
        // Width and height go in as the source's and come back as the result's. 1280x720 turned on
        // its side is 720x1280, which is cut to 712x400 as in the size test above.
        EXPECT_EQ(CrCb420ToI420(nv21.data(), i420.data(), width, height, c.rotation), 0);
        EXPECT_EQ(width, c.outWidth);
        EXPECT_EQ(height, c.outHeight);
    }
}

TEST(I420ToYV12, PutsVBeforeU)
{
    const std::vector<uint8_t> i420 = {1, 2, 3, 4, 5, 6, 7, 8, 20, 21, 30, 31};
    std::vector<uint8_t> yv12(i420.size());
    // 4x2 has eight luma bytes, then two of U (20, 21) and two of V (30, 31). The luma keeps its
    // place while the chroma planes change theirs.
    I420ToYV12(i420.data(), 4, 2, yv12.data());
    EXPECT_EQ(yv12, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 20, 21}));

    // 3 x 3: chroma planes of 2 x 2.
    const std::vector<uint8_t> odd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 30, 31, 32, 33};
    // Chroma sides round up: 9 + 2 * (2 * 2) = 17 bytes. Rounded down, each chroma plane would be
    // a single byte.
    ASSERT_EQ(odd.size(), PackedI420Size(3, 3));
    std::vector<uint8_t> swapped(odd.size());
    I420ToYV12(odd.data(), 3, 3, swapped.data());
    EXPECT_EQ(swapped, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 30, 31, 32, 33, 20, 21, 22, 23}));
}

TEST(I420Mirror, MirrorsEveryPlaneOfAnOddPicture)
{
    const std::vector<uint8_t> odd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 30, 31, 32, 33};
    std::vector<uint8_t> mirrored(odd.size());
    // Each row is reversed within its own plane and the rows keep their order: the middle luma
    // column stays put, and the two-byte chroma rows swap, 20 21 becoming 21 20.
    EXPECT_EQ(I420Mirror(odd.data(), mirrored.data(), 3, 3), 0);
    EXPECT_EQ(mirrored, (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 21, 20, 23, 22, 31, 30, 33, 32}));
}
