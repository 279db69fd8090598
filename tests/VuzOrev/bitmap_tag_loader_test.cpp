/*
 * Builds SWF bitmap tags byte by byte, loads them inside one-frame movies and compares the decoded
 * pixels with their source. LosslessTag and Bmp write input, LoadBitmap loads a tag as character
 * 1, and LoadPicture goes on to decode the picture that the bitmap info keeps coded. A bad tag can
 * therefore fail at two points: at load, with no bitmap, or later, when the picture is decoded.
 * The tests share m_def, which the next load replaces, so a bitmap_info is read before another tag
 * is loaded.
 */
#include "VuzOrev/bitmap_tag_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VuzOrev/bitmap_character.h"
#include "VuzOrev/bitmap_info.h"
#include "VuzOrev/movie_def_impl.h"
#include "VuzOrev/picture_source.h"
#include "VuzOrev/vz_image.h"
#include "tests/VuzOrev/engine_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// Source pixels as RGBA, a pattern that 5-6-5 bits hold exactly.
std::vector<uint8_t> PixelPattern(int width, int height)
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The mask drops the bits above the byte as well as the low three: x = 7 gives 280,
            // and 280 & 0xF8 is 24. The low bits must be zero because format 4 has no room for
            // them and the comparison is exact.
            rgba.push_back(static_cast<uint8_t>((x * 40) & 0xF8));
            rgba.push_back(static_cast<uint8_t>((y * 52) & 0xFC));
            rgba.push_back(static_cast<uint8_t>(((x + y) * 24) & 0xF8));
            // At width 8 and height 3 alpha runs from 255 down to 183 and differs from pixel to
            // pixel, so mixed-up rows or columns show in it.
            rgba.push_back(static_cast<uint8_t>(255 - x * 10 - y));
        }
    }
    return rgba;
}

// A DefineBitsLossless (20) or DefineBitsLossless2 (36) tag of the pixels
// in format 3 (colour table, one entry per pixel), 4 or 5, with `trailing`
// bytes more packed after them.
std::string LosslessTag(int code, int format, int width, int height, const std::vector<uint8_t>& rgba,
                        int trailing = 0)
{
    const bool alpha = code == 36;
    std::string pixels;
    std::string header = U16(1) + U8(format) + U16(width) + U16(height);
    if (format == 3) {
        // The table size is stored less one: 5 x 3 pixels write 14. It has to fit a byte, which
        // limits format 3 to 256 pixels here.
        header += U8(width * height - 1);
        for (size_t i = 0; i < rgba.size(); i += 4)
            pixels.append(reinterpret_cast<const char*>(&rgba[i]), alpha ? 4 : 3);
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x)
                row += U8(y * width + x);
            // Index rows are padded to a multiple of four bytes: width 5 gets three more, width 8
            // none.
            pixels += row + std::string(((width + 3) & ~3) - width, '\0');
        }
    } else if (format == 4) {
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &rgba[static_cast<size_t>(4 * (y * width + x))];
                // Red goes into the top bits: the pixel at x = 1, y = 1 is (40, 52, 48) and
                // becomes 0x29A6.
                row += U16(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3));
            }
            // The padding counts bytes, not pixels: the 10 bytes of width 5 grow to 12, the 16 of
            // width 8 stay.
            pixels += row + std::string(((2 * width + 3) & ~3) - 2 * width, '\0');
        }
    } else {
        // Four bytes a pixel need no row padding. Tag 20 has no alpha, so 0xEE fills the first
        // byte; a reader that took it for red would fail, as the pattern's reds are multiples of
        // 8.
        for (size_t i = 0; i < rgba.size(); i += 4)
            pixels += U8(alpha ? rgba[i + 3] : 0xEE) + U8(rgba[i]) + U8(rgba[i + 1]) + U8(rgba[i + 2]);
    }
    // The trailing bytes are compressed together with the pixels, so they come out of the same
    // zlib stream after the last pixel.
    return SwfTag(code, header + Deflate(pixels + std::string(static_cast<size_t>(trailing), '\x5A')), true);
}

class BitmapTagTest : public EngineFixture
{
protected:
    // Null means that the movie did not load, that the tag defined no character, or that the
    // character has no bitmap info. A test that must tell these apart looks at m_def itself.
    const bitmap_info* LoadBitmap(const std::string& tag)
    {
        m_def = Load(TestMovie(1, tag + ShowFrameTag() + EndTag()));
        if (!m_def || m_def->get_bitmap_character(1) == nullptr)
            return nullptr;
        return m_def->get_bitmap_character(1)->get_bitmap_info();
    }
    // The bitmap's picture, kept coded, as it decodes when shown; null for
    // no bitmap or a picture that does not decode.
    std::unique_ptr<image_base> LoadPicture(const std::string& tag)
    {
        const bitmap_info* bi = LoadBitmap(tag);
        if (bi == nullptr || bi->m_picture == nullptr)
            return nullptr;
        return bi->m_picture->decode_image();
    }

    std::unique_ptr<movie_def_impl> m_def;
};

// The channels of a decoded lossless picture that differ from the source
// pixels it was made of (format 4 has no alpha: its pixels are opaque).
int DifferingChannels(const image_base& image, const std::vector<uint8_t>& source, int code, int format)
{
    const int channels = code == 36 ? 4 : 3;
    int differ = 0;
    for (int y = 0; y < image.m_height; ++y) {
        for (int x = 0; x < image.m_width; ++x) {
            for (int c = 0; c < channels; ++c) {
                int expected = source[static_cast<size_t>(4 * (y * image.m_width + x) + c)];
                if (c == 3 && format == 4)
                    expected = 255;
                // Rows are reached through m_pitch, so bytes between the last pixel of a row and
                // the next row are not compared.
                differ += image.m_data[y * image.m_pitch + x * channels + c] != expected ? 1 : 0;
            }
        }
    }
    return differ;
}

}  // namespace

// Whatever the data holds after the pixels (a writer's padding) is left
// unread.
TEST_F(BitmapTagTest, LosslessBitmapsReadBackTheirPixels)
{
    const int height = 3;
    for (int code : {20, 36}) {
        for (int format : {3, 4, 5}) {
            for (int width : {5, 8}) {
                for (int trailing : {0, 16}) {
                    SCOPED_TRACE(std::to_string(code) + "/" + std::to_string(format) + "/" + std::to_string(width) +
                                 " + " + std::to_string(trailing));
                    const std::vector<uint8_t> source = PixelPattern(width, height);
                    const std::unique_ptr<image_base> image =
                        LoadPicture(LosslessTag(code, format, width, height, source, trailing));
                    ASSERT_NE(nullptr, image);
                    ASSERT_EQ(width, image->m_width);
                    EXPECT_EQ(0, DifferingChannels(*image, source, code, format));
                }
            }
        }
    }
    // A zero size, an unknown format or more pixels than the block can
    // hold define nothing; a corrupt or a short block gives no picture.
    EXPECT_EQ(nullptr, LoadBitmap(SwfTag(20, U16(1) + U8(5) + U16(0) + U16(4) + Deflate("x"), true)));
    EXPECT_EQ(nullptr, LoadBitmap(SwfTag(36, U16(1) + U8(9) + U16(2313) + U16(2313), true)));
    EXPECT_EQ(nullptr, LoadPicture(SwfTag(36, U16(1) + U8(5) + U16(2) + U16(2) + "not zlib at all", true)));
    // These pixels need 2313 * 2313 * 4 = 21399876 bytes, far more than this tiny block can
    // inflate to, so the tag is refused at load, before a decode is tried.
    EXPECT_EQ(nullptr, LoadBitmap(SwfTag(36, U16(1) + U8(5) + U16(2313) + U16(2313) + Deflate("x"), true)));
    // A block that runs past its tag before its pixels end gives no picture
    // (its first 5 bytes inflate to 2 of the 16).
    const std::string whole = Deflate(std::string(16, '\x7F'));
    EXPECT_EQ(nullptr, LoadPicture(SwfTag(36, U16(1) + U8(5) + U16(2) + U16(2) + whole.substr(0, 5), true) +
                                   SwfTag(24, whole.substr(5), true)));
}

TEST_F(BitmapTagTest, Jpeg3AlphaPlaneApplies)
{
    TempFolder folder;
    const std::string jpeg = CjpegOf(folder, 16, 8);
    ASSERT_FALSE(jpeg.empty());
    std::string alpha;
    // Pixel i gets alpha 2 * i, so the 128 values run from 0 to 254 without wrapping.
    for (int i = 0; i < 16 * 8; ++i)
        alpha += U8(i * 2);
    // The 32-bit field is the length of the JPEG data and so tells where the compressed alpha
    // plane starts.
    const std::string tag =
        SwfTag(35, U16(1) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg + Deflate(alpha), true);
    const bitmap_info* bi = LoadBitmap(tag);
    ASSERT_NE(nullptr, bi);
    EXPECT_EQ(bitmap_info::BITMAP_RGBA, bi->m_type);
    const std::unique_ptr<image_base> image = LoadPicture(tag);
    ASSERT_NE(nullptr, image);
    const std::string expected = DjpegPixels(folder, jpeg);
    // Pixel 17 is row 1, column 1, with alpha 34; pixel 127 is the last, with alpha 254. Pixel 0
    // must keep its colour although its alpha is 0, so colours are not multiplied by alpha.
    for (int i : {0, 17, 127}) {
        EXPECT_EQ(0, std::memcmp(&image->m_data[(i / 16) * image->m_pitch + (i % 16) * 4], &expected[3 * i], 3)) << i;
        EXPECT_EQ(i * 2, image->m_data[(i / 16) * image->m_pitch + (i % 16) * 4 + 3]) << i;
    }

    const std::unique_ptr<image_base> clear =
        LoadPicture(SwfTag(35, U16(1) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg +
                                   Deflate(std::string(16 * 8, '\0')),
                           true));
    ASSERT_NE(nullptr, clear);
    EXPECT_EQ(0, clear->m_data[3]);
    EXPECT_EQ(0, clear->m_data[7 * clear->m_pitch + 15 * 4 + 3]);
    // Bytes after the alpha plane, or after the JPEG's end, are left unread.
    const std::unique_ptr<image_base> padded =
        LoadPicture(SwfTag(35, U16(1) + U32(static_cast<uint32_t>(jpeg.size() + 16)) + jpeg + std::string(16, '\x5A') +
                                   Deflate(alpha + std::string(16, '\x5A')),
                           true));
    ASSERT_NE(nullptr, padded);
    EXPECT_EQ(0, std::memcmp(image->m_data, padded->m_data, static_cast<size_t>(image->m_pitch) * 8));
    // An alpha plane shorter than the picture gives none.
    EXPECT_EQ(nullptr, LoadPicture(SwfTag(35, U16(1) + U32(static_cast<uint32_t>(jpeg.size())) + jpeg +
                                                  Deflate(std::string(16 * 7, '\0')),
                                          true)));
}

TEST_F(BitmapTagTest, JpegTablesServeDefineBits)
{
    TempFolder folder;
    const std::string jpeg = CjpegOf(folder, 8, 8);
    const JpegSplit split = SplitJpeg(jpeg);
    ASSERT_FALSE(split.image.empty());
    // Without tables DefineBits defines nothing.
    EXPECT_EQ(nullptr, LoadBitmap(SwfTag(6, U16(1) + split.image, true)));
    // The tables tag has to come before the DefineBits tag that depends on it.
    const bitmap_info* bi = LoadBitmap(SwfTag(8, split.tables, true) + SwfTag(6, U16(1) + split.image, true));
    ASSERT_NE(nullptr, bi);
    EXPECT_EQ(8, bi->m_width);
    const std::unique_ptr<image_base> image =
        LoadPicture(SwfTag(8, split.tables, true) + SwfTag(6, U16(1) + split.image, true));
    ASSERT_NE(nullptr, image);
    // A row of eight RGB pixels takes 24 bytes, already a multiple of four, so the picture is
    // compared as one run without stepping by the pitch.
    EXPECT_EQ(DjpegPixels(folder, jpeg), std::string(reinterpret_cast<const char*>(image->m_data), 8 * 8 * 3));
}

namespace {

// A 24-bit BMP of width x height (negative: rows stored top-down) whose
// top-left pixel is red and the rest blue; data cut to `keep` bytes if set.
std::string Bmp(int width, int height, int bits = 24)
{
    const int rows = std::abs(height);
    // Rows are padded to four bytes: a width of 100 gives (2431 >> 5) * 4 = 300. The size is
    // worked out for 24 bits whatever `bits` says, which changes the header field alone.
    const int row_size = ((width * 24 + 31) >> 5) * 4;
    // The headers take 54 bytes, the offset at which the pixels start. A negative height is stored
    // as its two's complement.
    std::string bmp = "BM" + U32(static_cast<uint32_t>(54 + row_size * rows)) + U32(0) + U32(54) + U32(40) +
                      U32(static_cast<uint32_t>(width)) + U32(static_cast<uint32_t>(height)) + U16(1) + U16(bits) +
                      std::string(24, '\0');
    for (int stored = 0; stored < rows; ++stored) {
        // Bottom-up files store the last row first, so the red pixel of row 0 lands in the last
        // stored row.
        const int y = height < 0 ? stored : rows - 1 - stored;
        std::string row;
        for (int x = 0; x < width; ++x)
            row += x == 0 && y == 0 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
        bmp += row + std::string(row_size - 3 * width, '\0');
    }
    return bmp;
}

}  // namespace

TEST_F(BitmapTagTest, ReplacePictureStandsForJpeg2Bitmaps)
{
    TempFolder folder;
    const std::string jpeg2 = SwfTag(21, U16(1) + CjpegOf(folder, 8, 8), true);
    struct Case
    {
        const char* what;
        std::string picture;
        int width;   // 0: no bitmap
        int height;
        bool red_top_left;
    };
    // "rows missing" keeps 49 of the 50 rows of 300 bytes and must give no bitmap, while the
    // 32-bit header still gives one, of 320 x 240.
    const Case cases[] = {
        {"bottom-up", Bmp(100, 50), 100, 50, true},
        {"top-down", Bmp(100, -50), 100, 50, true},
        {"32 bits a pixel", Bmp(100, 50, 32), 320, 240, false},
        {"rows missing", Bmp(100, 50).substr(0, 54 + 300 * 49), 0, 0, false},
        {"JPEG", CjpegOf(folder, 40, 30), 40, 30, false},
        {"neither", "GIF89a", 0, 0, false},
    };
    for (const Case& c : cases) {
        // This copy lives to the end of the loop body, so the bytes handed to the engine stay
        // valid through the load and the checks.
        std::string picture = c.picture;
        set_replace_img(&picture[0], static_cast<int>(picture.size()));
        // Resets the size left by the case before; otherwise the check for 0 in a failing case
        // could see an old value.
        set_replace_img_size(0, 0);
        const bitmap_info* bi = LoadBitmap(jpeg2);
        ASSERT_NE(nullptr, m_def) << c.what;
        ASSERT_NE(nullptr, m_def->get_bitmap_character(1)) << c.what;
        if (c.width == 0) {
            EXPECT_EQ(nullptr, bi) << c.what;
            EXPECT_EQ(0, get_replace_img_Cx()) << c.what;
            continue;
        }
        ASSERT_NE(nullptr, bi) << c.what;
        EXPECT_EQ(c.width, bi->m_width) << c.what;
        EXPECT_EQ(c.height, bi->m_height) << c.what;
        // The frame grows to 8 units a pixel and the reported size to 20: a 100 x 50 picture gives
        // 800 x 400 and 2000 x 1000.
        EXPECT_FLOAT_EQ(c.width * 8.0f, m_def->get_frame_size().get_x_max()) << c.what;
        EXPECT_FLOAT_EQ(c.height * 8.0f, m_def->get_frame_size().get_y_max()) << c.what;
        EXPECT_EQ(c.width * 20, get_replace_img_Cx()) << c.what;
        EXPECT_EQ(c.height * 20, get_replace_img_Cy()) << c.what;
        // Red first in row 0 and blue first in row 1 show that the BMP's blue-green-red order was
        // turned round and that both row orders end up top-down.
        if (c.red_top_left) {
            EXPECT_EQ(255, bi->m_pixels[0]) << c.what;
            EXPECT_EQ(0, bi->m_pixels[2]) << c.what;
            EXPECT_EQ(0, bi->m_pixels[bi->m_pitch]) << c.what;
            EXPECT_EQ(255, bi->m_pixels[bi->m_pitch + 2]) << c.what;
        }
    }
    // The picture buffers of the loop are gone by now, so the engine must not keep the last one
    // set.
    set_replace_img(nullptr, 0);
}
