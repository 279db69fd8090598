/*
 * Checks JPEG reading and writing against djpeg, which supplies the expected pixels for files made
 * by cjpeg. Most tests pass bytes through Decode, which wraps them in a memory stream, runs one of
 * the readers and returns either packed pixels or a "no image" marker. The tests with shared
 * tables keep one jpeg_input over a single stream and move that stream between images. The last
 * two run each case in a fresh engine_context, because page memory and the cut note belong to the
 * current context.
 */
#include "VuzOrev/vz_jpeg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/jpeg_image.h"
#include "VuzOrev/ogl_bitmap_info.h"
#include "VuzOrev/vz_file.h"
#include "VuzOrev/vz_image.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/swf_writer.h"
#include "tests/support/temp_folder.h"

namespace {

// Compares pixel bytes without printing megabytes when they differ.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    // When one string is a prefix of the other, this stops at the shorter one's length.
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size()
                                         << ", first difference at byte " << at;
}

// Pixel bytes of an RGB image without the row padding, as djpeg writes them.
std::string Pixels(const image_rgb* image)
{
    std::string out;
    // Each row is taken on its own because of the padding: 37 pixels use 111 bytes of a 112-byte
    // row.
    for (int y = 0; y < image->m_height; ++y)
        out.append(reinterpret_cast<const char*>(image_scanline(image, y)), static_cast<size_t>(image->m_width) * 3);
    return out;
}

// A read-only memory stream over its own copy of the bytes.
class MemoryFile
{
public:
    // m_file points into m_bytes, so m_bytes must be declared first, and the string must not be
    // changed or the object copied.
    explicit MemoryFile(const std::string& bytes)
        : m_bytes(bytes), m_file(vz_file::memory_buffer, static_cast<int>(m_bytes.size()), &m_bytes[0])
    {
    }
    vz_file* get() { return &m_file; }

private:
    std::string m_bytes;
    vz_file m_file;
};

// The marker cannot be mistaken for pixels: it has 8 characters, and pixel data comes in multiples
// of three. The type of the parameter also picks the read_jpeg overload that takes a stream.
std::string Decode(const std::string& bytes, image_rgb* (*reader)(vz_file*))
{
    MemoryFile file(bytes);
    std::unique_ptr<image_rgb> image(reader(file.get()));
    return image ? Pixels(image.get()) : std::string("no image");
}

class VzJpegTest : public ::testing::Test
{
protected:
    // The test framework builds a new fixture for each test, so no files carry over between them.
    TempFolder m_folder;
};

}  // namespace

TEST_F(VzJpegTest, ReadJpegEqualsDjpeg)
{
    const std::vector<std::string> variants[] = {{}, {"-progressive"}, {"-grayscale"}, {"-quality", "30"}};
    for (const std::vector<std::string>& args : variants) {
        // Neither 37 nor 23 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly used.
        const std::string jpeg = CjpegOf(m_folder, 37, 23, args);
        ASSERT_FALSE(jpeg.empty());
        WriteWholeFile(m_folder / "a.jpg", jpeg);
        std::unique_ptr<image_rgb> image(read_jpeg((m_folder / "a.jpg").c_str()));
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(37, image->m_width);
        EXPECT_EQ(23, image->m_height);
        EXPECT_TRUE(SameBytes(DjpegPixels(m_folder, jpeg), Pixels(image.get()))) << (args.empty() ? "" : args[0]);
    }
    EXPECT_EQ(nullptr, read_jpeg((m_folder / "missing.jpg").c_str()));
}

TEST_F(VzJpegTest, DefineBitsJpeg2BodiesDecodeTheSame)
{
    const std::string jpeg = CjpegOf(m_folder, 64, 40);
    const std::string expected = DjpegPixels(m_folder, jpeg);
    const JpegSplit split = SplitJpeg(jpeg);
    // The tables end with their own end-of-image, which the reader must pass to reach the picture.
    EXPECT_TRUE(SameBytes(expected, Decode(split.tables + split.image, image_read_swf_jpeg2)));
    EXPECT_TRUE(SameBytes(expected, Decode(jpeg, image_read_swf_jpeg2)));
    // Some writers put an end-of-image before the start-of-image.
    EXPECT_TRUE(SameBytes(expected, Decode("\xFF\xD9\xFF\xD8" + jpeg, image_read_swf_jpeg2)));
    // The file's own start-of-image follows the swapped pair, so the reader meets two in a row.
    EXPECT_TRUE(SameBytes(expected, Decode("\xFF\xD9\xFF\xD8" + jpeg, read_jpeg)));
}

TEST_F(VzJpegTest, SharedTablesServeLaterImages)
{
    const std::string first = CjpegOf(m_folder, 40, 30);
    const std::string first_pixels = DjpegPixels(m_folder, first);
    const std::string second = CjpegOf(m_folder, 17, 50);
    const std::string second_pixels = DjpegPixels(m_folder, second);
    const JpegSplit a = SplitJpeg(first);
    const JpegSplit b = SplitJpeg(second);
    // Sharing works only if both images were coded with the same tables, so the test stops here if
    // cjpeg made them differ.
    ASSERT_EQ(a.tables, b.tables);

    // One stream as a movie holds it: the tables tag, then two images.
    const int first_at = static_cast<int>(a.tables.size()) + 5;
    // The 5 and 7 are the lengths of the filler strings put between the pieces below.
    const int second_at = first_at + static_cast<int>(a.image.size()) + 7;
    MemoryFile movie(a.tables + "12345" + a.image + "1234567" + b.image + std::string(5000, 'x'));
    // The decoder goes on reading from movie, which is declared earlier and so outlives it.
    std::unique_ptr<jpeg_input> tables(jpeg_input::create_swf_jpeg2_header_only(movie.get()));
    ASSERT_NE(nullptr, tables);
    for (const auto& image : {std::make_pair(first_at, first_pixels), std::make_pair(second_at, second_pixels)}) {
        movie.get()->set_position(image.first);
        // Bytes buffered from the old position would otherwise be decoded in place of those at the
        // new one.
        tables->discard_partial_buffer();
        std::unique_ptr<image_rgb> decoded(image_read_swf_jpeg2_with_tables(tables.get()));
        ASSERT_NE(nullptr, decoded);
        EXPECT_TRUE(SameBytes(image.second, Pixels(decoded.get())));
    }
    // Without its tables an abbreviated image is refused.
    EXPECT_EQ("no image", Decode(a.image, image_read_swf_jpeg2));
}

TEST_F(VzJpegTest, TruncatedScanStillGivesTheWholeImage)
{
    const std::string jpeg = CjpegOf(m_folder, 64, 64);
    const std::string full = DjpegPixels(m_folder, jpeg);
    MemoryFile file(jpeg.substr(0, jpeg.size() * 2 / 3));
    std::unique_ptr<image_rgb> image(read_jpeg(file.get()));
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(64, image->m_height);
    // A sequential JPEG codes its rows from the top, so the first eight (64 * 3 * 8 bytes) come
    // from before the cut; later rows may differ from the full image.
    EXPECT_TRUE(SameBytes(full.substr(0, 64 * 3 * 8), Pixels(image.get()).substr(0, 64 * 3 * 8)));
}

TEST_F(VzJpegTest, BrokenDataGivesNoImage)
{
    const std::string jpeg = CjpegOf(m_folder, 16, 16);
    // This marker opens the baseline frame header. After its two bytes come a two-byte length and
    // one byte of precision, so height and width start at offset 5.
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sof);
    std::string lossless = jpeg;
    lossless[sof + 1] = '\xC3';  // a process libjpeg does not decode
    std::string huge = jpeg;
    // 65000 is below libjpeg's own limit of 65500 per side, so the header alone does not make
    // libjpeg refuse it.
    huge.replace(sof + 5, 4, "\xFD\xE8\xFD\xE8");  // 65000 x 65000
    const std::string cases[] = {lossless, huge, "", "not a jpeg at all", "\xFF\xD8"};
    for (const std::string& bytes : cases) {
        EXPECT_EQ("no image", Decode(bytes, read_jpeg)) << bytes.size();
        EXPECT_EQ("no image", Decode(bytes, image_read_swf_jpeg2)) << bytes.size();
    }
    // A decoder keeps working after an image failed.
    MemoryFile both(huge + jpeg);
    std::unique_ptr<jpeg_input> decoder(jpeg_input::create_swf_jpeg2_header_only(both.get()));
    ASSERT_NE(nullptr, decoder);
    // Held in a unique_ptr so that an image returned by mistake is still freed.
    EXPECT_EQ(nullptr, std::unique_ptr<image_rgb>(image_read_swf_jpeg2_with_tables(decoder.get())));
    // Where the failed image left the stream is not relied on: the test seeks to the good one and
    // drops what was buffered.
    both.get()->set_position(static_cast<int>(huge.size()));
    decoder->discard_partial_buffer();
    std::unique_ptr<image_rgb> image(image_read_swf_jpeg2_with_tables(decoder.get()));
    ASSERT_NE(nullptr, image);
    EXPECT_TRUE(SameBytes(DjpegPixels(m_folder, jpeg), Pixels(image.get())));
}

TEST_F(VzJpegTest, WriteJpegRoundTripsAndSurvivesAFullDisk)
{
    std::unique_ptr<image_rgb> image(create_rgb(200, 120));
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 600; ++x)
            image_scanline(image.get(), y)[x] = static_cast<uint8_t>((x * 31) ^ (y * 57));

    vz_file out(vz_file::memory_buffer);
    ASSERT_TRUE(write_jpeg(&out, image.get(), 90));
    // The buffer started empty and was written straight through, so the position is the size.
    const int size = out.get_position();
    std::string bytes(static_cast<size_t>(size), '\0');
    out.set_position(0);
    out.read_bytes(&bytes[0], size);
    // JPEG is lossy, so the result is compared with djpeg's decoding of the same bytes and not
    // with the source pixels.
    EXPECT_TRUE(SameBytes(DjpegPixels(m_folder, bytes), Decode(bytes, read_jpeg)));

    // A destination that takes nothing: the encoder gives up, the process lives.
    char none[1];
    // A buffer given by the caller never grows, so with size 0 every write falls short.
    vz_file full(vz_file::memory_buffer, 0, none);
    EXPECT_FALSE(write_jpeg(&full, image.get(), 90));
}

// Decoding a progressive image keeps the coefficients of the whole image;
// a sequential one only a few rows.
TEST_F(VzJpegTest, WhatDecodingTakesIsChargedBeforeItStarts)
{
    const std::string sequential = CjpegOf(m_folder, 256, 256, {"-sample", "1x1"});
    // With 1x1 sampling all three components keep full size: 256 * 256 * 3 * 2 = 393,216 bytes of
    // coefficients, against the 204,800 spare bytes allowed below.
    const std::string progressive = CjpegOf(m_folder, 256, 256, {"-sample", "1x1", "-progressive"});
    // Room in the page's memory for the decoder, the pixels with their
    // texture and some rows, but not for 256 x 256 x 3 coefficients of two
    // bytes.
    const int64_t room = jpeg_input::k_decoder_bytes + bitmap_bytes(256, 256, 3) + (200 << 10);
    for (const auto& image : {std::make_pair(sequential, true), std::make_pair(progressive, false)}) {
        engine_context context;
        engine_scope scope(&context);
        // Takes everything but `room` from the fresh page, so the decoder's own charges decide the
        // outcome.
        ASSERT_TRUE(current_page_budget().take_memory(page_budget::k_max_memory - room));
        EXPECT_EQ(image.second, Decode(image.first, read_jpeg) != "no image") << image.second;
        // A note is left exactly when the image was refused, so a refusal for memory can be told
        // from broken data.
        EXPECT_EQ(image.second, take_cut_note() == nullptr) << image.second;
    }
}

TEST_F(VzJpegTest, DataPastTheScanLimitIsRefused)
{
    // A DC scan and the AC scans.
    const int last_allowed = jpeg_input::k_max_scans - 1;
    // With the DC scan added, the first case has exactly k_max_scans scans and the second has one
    // more.
    const std::pair<int, bool> cases[] = {{last_allowed, true}, {last_allowed + 1, false}, {60000, false}};
    for (const auto& scans : cases) {
        engine_context context;
        engine_scope scope(&context);
        const std::string jpeg = ProgressiveJpeg(64, 48, 1, scans.first);
        // 0x80 is the middle level that JPEG samples take when all their coefficients are zero; an
        // accepted image is 9216 such bytes.
        EXPECT_EQ(scans.second ? std::string(64 * 48 * 3, '\x80') : "no image", Decode(jpeg, read_jpeg))
            << scans.first;
        EXPECT_EQ(scans.second, take_cut_note() == nullptr) << scans.first;
    }
}
