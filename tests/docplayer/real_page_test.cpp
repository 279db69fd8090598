// Real pages as the document player shows them: each row makes its page at
// test time, the player opens it from its bytes (which loads it and advances
// it once) and draws it twice into a 2048 x 1536 viewport on its own surface
// with the GL handler and bitmap fonts on; the row then checks the pixels
// the page should show. No page may be cut short or refused: its turns,
// bytes and memory must hold it, on a CPU clock that never moves (how long
// a page takes is measured, not asserted). A row is what the page is (its
// test's name), how to make it, and how to check what is drawn: add one for
// any page that must draw whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "VuzOrev/movie_definition.h"
#include "VuzOrev/movie_interface.h"
#include "docplayer/swf_player_impl.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/still_cpu_clock.h"
#include "tests/VuzOrev/swf_font_writer.h"
#include "tests/VuzOrev/swf_shape_writer.h"
#include "tests/docplayer/doc_page.h"
#include "tests/support/child_process.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr int kDrawnWidth = 2048;
constexpr int kDrawnHeight = 1536;
// A video's frames are walked through at a quarter of that size: as many
// pictures, a sixteenth of the pixels to draw.
constexpr int kWalkedWidth = kDrawnWidth / 4;
constexpr int kWalkedHeight = kDrawnHeight / 4;
// Pictures are compared as the means of this many blocks: ffmpeg's scaler
// and the GL sampler place edges a pixel apart.
constexpr int kBlocksAcross = 64;
constexpr int kBlocksDown = 48;
// Per channel, for any block's mean and for the mean difference over all
// blocks. Next frames of the test videos differ by 50 and 7.5 at least.
constexpr int kBlockTolerance = 32;
constexpr double kMeanTolerance = 3;

// The page open in the player, drawn on the player's surface.
class ShownPage
{
public:
    ShownPage(SwfPlayerImpl& player, PageSurface& surface, const TempFolder& folder)
        : m_player(player), m_surface(surface), m_folder(folder)
    {
    }

    const TempFolder& Folder() const { return m_folder; }
    // Opens other bytes in the player in the page's place.
    bool Open(std::string& bytes) { return m_player.OpenFile(&bytes[0], static_cast<int>(bytes.size()), nullptr, 0, 1); }
    // The root movie's frames.
    int FrameCount() const { return m_player.RootMovie()->get_movie_definition()->get_frame_count(); }
    // Shows frame (from 0) as the engine seeks: forward or back.
    void GoToFrame(int frame)
    {
        engine_scope scope(m_player.EngineContext());
        m_player.RootMovie()->goto_frame(frame);
    }
    // The player's draw at the drawn size: RGBA rows from the top.
    std::vector<uint8_t> Draw() { return DrawAt(kDrawnWidth, kDrawnHeight); }
    // The player's draw in a viewport of that size at the surface's top
    // left.
    std::vector<uint8_t> DrawAt(int width, int height)
    {
        m_player.SetViewPort(0, static_cast<float>(kDrawnHeight - height), static_cast<float>(width),
                             static_cast<float>(height));
        m_player.Draw(nullptr);
        const OhosHost::PresentedFrame presented = m_surface.Presented();
        std::vector<uint8_t> drawn;
        if (presented.width != kDrawnWidth || presented.height != kDrawnHeight)
            return drawn;
        for (int y = 0; y < height; ++y)
            drawn.insert(drawn.end(), presented.Pixel(0, y), presented.Pixel(width, y));
        return drawn;
    }

private:
    SwfPlayerImpl& m_player;
    PageSurface& m_surface;
    const TempFolder& m_folder;
};

struct RealPage
{
    // What the page is, as a test name.
    const char* name;
    // The page's bytes, written with the tools into the folder; empty when
    // a tool failed.
    std::function<std::string(const TempFolder&)> make;
    // Checks what the page shows, once opened: given its first frame drawn,
    // it draws the second and any more it looks at.
    std::function<void(ShownPage&, const std::vector<uint8_t>& first)> check;
};

// The means of the blocks of a drawn picture of that size, RGB.
std::vector<int> BlockMeans(const std::vector<uint8_t>& rgba, int width, int height)
{
    const int across = width / kBlocksAcross;
    const int down = height / kBlocksDown;
    std::vector<int> means;
    for (int by = 0; by < kBlocksDown; ++by) {
        for (int bx = 0; bx < kBlocksAcross; ++bx) {
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int y = by * down; y < (by + 1) * down; ++y) {
                    const uint8_t* row = &rgba[(static_cast<size_t>(y) * width + bx * across) * 4];
                    for (int x = 0; x < across; ++x)
                        sum += row[x * 4 + c];
                }
                means.push_back(sum / (across * down));
            }
        }
    }
    return means;
}

// ffmpeg's own decoding of a page's pictures (a JPEG, or every frame of an
// MJPEG SWF), scaled by area to a pixel a block: the means of the blocks of
// the picture scaled to the drawn size. RGB frames one after another.
std::string FfmpegBlockMeans(const TempFolder& folder, const std::string& path)
{
    const std::string out = folder / "reference.rgb";
    if (!Ffmpeg({"-i", path, "-vf",
                 "scale=" + std::to_string(kBlocksAcross) + ":" + std::to_string(kBlocksDown) + ":flags=area", "-f",
                 "rawvideo", "-pix_fmt", "rgb24", out}))
        return std::string();
    return ReadWholeFile(out);
}

constexpr size_t kReferenceFrameBytes = size_t(kBlocksAcross) * kBlocksDown * 3;

// The drawn picture against ffmpeg's of the same frame, block by block.
void ExpectDrawnLike(const std::vector<uint8_t>& drawn, int width, int height, const std::string& reference,
                     size_t frame, const std::string& what)
{
    const std::vector<int> got = BlockMeans(drawn, width, height);
    const uint8_t* want = reinterpret_cast<const uint8_t*>(&reference[frame * kReferenceFrameBytes]);
    int worst = 0;
    size_t at = 0;
    double total = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const int difference = std::abs(got[i] - want[i]);
        total += difference;
        if (difference > worst) {
            worst = difference;
            at = i;
        }
    }
    EXPECT_LE(worst, kBlockTolerance) << what << ": block " << at / 3 << " channel " << at % 3 << " drawn "
                                      << got[at] << ", ffmpeg " << int(want[at]);
    EXPECT_LE(total / static_cast<double>(got.size()), kMeanTolerance) << what;
}

// A test-source video written by ffmpeg as an MJPEG SWF: one DefineBitsJPEG2
// a frame, shown through one shape filled with bitmap 0. Its hue turns once
// a second, so that each frame differs from the next all over; made RGB
// again before encoding, so its colours stay within what JPEG holds.
std::function<std::string(const TempFolder&)> MjpegSwf(const std::string& size, int rate, const std::string& seconds)
{
    return [=](const TempFolder& folder) {
        const std::string path = folder / "page.swf";
        const std::string source =
            "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ",hue=h=t*360,format=rgb24";
        return Ffmpeg({"-f", "lavfi", "-i", source, "-t", seconds, "-c:v", "mjpeg", path}) ? ReadWholeFile(path)
                                                                                             : std::string();
    };
}

// Every frame, sought in order and then the first again, drawn as ffmpeg
// decodes it; the first as opened at the drawn size too.
void EveryFrameAsFfmpegDecodesIt(ShownPage& page, const std::vector<uint8_t>&)
{
    const std::string frames = FfmpegBlockMeans(page.Folder(), page.Folder() / "page.swf");
    ASSERT_FALSE(frames.empty());
    ASSERT_EQ(frames.size() % kReferenceFrameBytes, 0u);
    const int count = static_cast<int>(frames.size() / kReferenceFrameBytes);
    ASSERT_EQ(count, page.FrameCount());
    ExpectDrawnLike(page.Draw(), kDrawnWidth, kDrawnHeight, frames, 0, "frame 0 as opened");
    std::vector<int> order;
    for (int frame = 0; frame < count; ++frame)
        order.push_back(frame);
    order.push_back(0);
    for (int frame : order) {
        page.GoToFrame(frame);
        ExpectDrawnLike(page.DrawAt(kWalkedWidth, kWalkedHeight), kWalkedWidth, kWalkedHeight, frames,
                        static_cast<size_t>(frame), "frame " + std::to_string(frame));
    }
}

// A test-source picture written by ffmpeg as a JPEG of that size (JFIF, so
// a picture page), made progressive by jpegtran when asked.
std::function<std::string(const TempFolder&)> Photo(int width, int height, bool progressive)
{
    return [=](const TempFolder& folder) {
        const std::string sequential = folder / "sequential.jpg";
        const std::string path = folder / "page.jpg";
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (!Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size, "-frames:v", "1", "-q:v", "3", sequential}))
            return std::string();
        if (!progressive)
            return RunProgram({"cp", sequential, path}) ? ReadWholeFile(path) : std::string();
        return RunProgram({"jpegtran", "-progressive", "-outfile", path, sequential}) ? ReadWholeFile(path)
                                                                                     : std::string();
    };
}

void DrawnAsFfmpegDecodesIt(ShownPage& page, const std::vector<uint8_t>&)
{
    const std::string reference = FfmpegBlockMeans(page.Folder(), page.Folder() / "page.jpg");
    ASSERT_EQ(kReferenceFrameBytes, reference.size());
    ExpectDrawnLike(page.Draw(), kDrawnWidth, kDrawnHeight, reference, 0, "the photo");
}

// Slides of full-HD progressive pictures (cjpeg's), each a flat colour,
// in cells four across: eight on one slide in two rows, or twelve in three
// rows, one a frame, each frame's picture alone in its cell.
constexpr int kSlidePictures = 8;
constexpr int kOneAFramePictures = 12;
constexpr int kFullHdWidth = 1920 * 20;
constexpr int kFullHdHeight = 1080 * 20;

SwfRgba SlideColour(int i)
{
    return SwfRgba{30 + 18 * i, 220 - 17 * i, i % 2 == 0 ? 40 : 200};
}

// The tags defining picture i (bitmap 100 + i) and a shape (id i + 1) of
// its full size filled with it; empty when cjpeg fails.
std::string FullHdPictureTags(const TempFolder& folder, int i)
{
    const SwfRgba c = SlideColour(i);
    std::string row;
    for (int x = 0; x < 1920; ++x)
        row += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    std::string ppm = "P6\n1920 1080\n255\n";
    for (int y = 0; y < 1080; ++y)
        ppm += row;
    WriteWholeFile(folder / "picture.ppm", ppm);
    if (!RunProgram(
            {"cjpeg", "-quality", "95", "-progressive", "-outfile", folder / "picture.jpg", folder / "picture.ppm"}))
        return std::string();
    const int bitmap = 100 + i;
    SwfMatrixFields pixels;
    pixels.scale_x = pixels.scale_y = 20;
    SwfShapeRecords records(1, 0);
    records.MoveTo(0, 0, 1);
    records.RectangleTo(kFullHdWidth, kFullHdHeight);
    return SwfTag(21, U16(bitmap) + ReadWholeFile(folder / "picture.jpg")) +
           DefineShapeTag(32, i + 1, SwfRect(0, kFullHdWidth, 0, kFullHdHeight),
                          StyleArray({BitmapFillStyle(0x41, bitmap, pixels)}), StyleArray({}), records);
}

// Picture i's shape in cell i (a quarter of its size) at that depth.
std::string PlacedInItsCell(int i, int depth)
{
    SwfPlace place;
    place.character_id = i + 1;
    place.depth = depth;
    place.has_matrix = true;
    place.matrix.scale_x = place.matrix.scale_y = 0.25;
    place.matrix.translate_x = i % 4 * kFullHdWidth / 4;
    place.matrix.translate_y = i / 4 * kFullHdHeight / 4;
    return PlaceObject2Tag(place);
}

std::string SlideOfFullHdPictures(const TempFolder& folder)
{
    std::string tags;
    for (int i = 0; i < kSlidePictures; ++i) {
        const std::string picture = FullHdPictureTags(folder, i);
        if (picture.empty())
            return std::string();
        tags += picture + PlacedInItsCell(i, i + 1);
    }
    SwfHeader header;
    header.version = 8;
    header.x_max = kFullHdWidth;
    header.y_max = kFullHdHeight / 2;
    return SwfFile(header, tags + ShowFrameTag() + EndTag());
}

std::string FullHdPicturesOneAFrame(const TempFolder& folder)
{
    std::string tags = SetBackgroundColorTag(255, 255, 255);
    for (int i = 0; i < kOneAFramePictures; ++i) {
        const std::string picture = FullHdPictureTags(folder, i);
        if (picture.empty())
            return std::string();
        tags += picture + (i > 0 ? RemoveObject2Tag(1) : std::string()) + PlacedInItsCell(i, 1) + ShowFrameTag();
    }
    SwfHeader header;
    header.version = 8;
    header.x_max = kFullHdWidth;
    header.y_max = kFullHdHeight * 3 / 4;
    header.frames = kOneAFramePictures;
    return SwfFile(header, tags + EndTag());
}

// The middle of cell i of a slide `rows` cells high drawn at that size.
const uint8_t* CellMiddle(const std::vector<uint8_t>& drawn, int width, int height, int rows, int i)
{
    const int x = (2 * (i % 4) + 1) * width / 8;
    const int y = (2 * (i / 4) + 1) * height / (2 * rows);
    return &drawn[(static_cast<size_t>(y) * width + x) * 4];
}

void ExpectColour(const SwfRgba& want, const uint8_t* p, const std::string& what)
{
    EXPECT_NEAR(want.r, p[0], 6) << what;
    EXPECT_NEAR(want.g, p[1], 6) << what;
    EXPECT_NEAR(want.b, p[2], 6) << what;
}

void EachPictureInItsCell(ShownPage& page, const std::vector<uint8_t>&)
{
    const std::vector<uint8_t> drawn = page.Draw();
    ASSERT_FALSE(drawn.empty());
    for (int i = 0; i < kSlidePictures; ++i)
        ExpectColour(SlideColour(i), CellMiddle(drawn, kDrawnWidth, kDrawnHeight, 2, i),
                     "picture " + std::to_string(i));
}

// Every frame, forward then back, shows its own picture in its cell and
// nothing in the others.
void EachFramesPictureAloneInItsCell(ShownPage& page, const std::vector<uint8_t>&)
{
    ASSERT_EQ(kOneAFramePictures, page.FrameCount());
    std::vector<int> order;
    for (int frame = 0; frame < kOneAFramePictures; ++frame)
        order.push_back(frame);
    for (int frame = kOneAFramePictures - 2; frame >= 0; --frame)
        order.push_back(frame);
    for (int frame : order) {
        page.GoToFrame(frame);
        const std::vector<uint8_t> drawn = page.DrawAt(kWalkedWidth, kWalkedHeight);
        ASSERT_FALSE(drawn.empty());
        for (int cell = 0; cell < kOneAFramePictures; ++cell) {
            ExpectColour(cell == frame ? SlideColour(cell) : SwfRgba{255, 255, 255},
                         CellMiddle(drawn, kWalkedWidth, kWalkedHeight, 3, cell),
                         "frame " + std::to_string(frame) + ", cell " + std::to_string(cell));
        }
    }
}

// Pages of solid rectangles (PageSwf): every pixel shows the topmost
// rectangle over its centre, or the page's white.
constexpr double kStageWidth = 8000;
constexpr double kStageHeight = 6000;
// Pixels this close to an edge may take either side's colour.
constexpr double kEdgePixels = 1.5;
constexpr int kChannelTolerance = 2;

// The colour the topmost object covering the pixel's centre gives it, the
// page's white where none does; false for a pixel on an edge.
bool ExpectedAt(const std::vector<PageObject>& objects, int x, int y, SwfRgba* colour)
{
    const double twipsX = (x + 0.5) * kStageWidth / kDrawnWidth;
    const double twipsY = (y + 0.5) * kStageHeight / kDrawnHeight;
    const double marginX = kEdgePixels * kStageWidth / kDrawnWidth;
    const double marginY = kEdgePixels * kStageHeight / kDrawnHeight;
    *colour = SwfRgba{255, 255, 255};
    for (const PageObject& o : objects) {
        const double dx = std::min(std::abs(twipsX - o.x0), std::abs(twipsX - o.x1));
        const double dy = std::min(std::abs(twipsY - o.y0), std::abs(twipsY - o.y1));
        const bool insideX = twipsX > o.x0 && twipsX < o.x1;
        const bool insideY = twipsY > o.y0 && twipsY < o.y1;
        if ((dx < marginX && (insideY || dy < marginY)) || (dy < marginY && (insideX || dx < marginX)))
            return false;
        if (insideX && insideY)
            *colour = o.colour;
    }
    return true;
}

// The pixels of a drawn frame that differ from what the objects give them,
// with the first.
int CountWrongPixels(const std::vector<uint8_t>& drawn, const std::vector<PageObject>& objects, std::string* first)
{
    int wrong = 0;
    for (int y = 0; y < kDrawnHeight; ++y) {
        for (int x = 0; x < kDrawnWidth; ++x) {
            SwfRgba expected;
            if (!ExpectedAt(objects, x, y, &expected))
                continue;
            const uint8_t* p = &drawn[(static_cast<size_t>(y) * kDrawnWidth + x) * 4];
            if (std::abs(p[0] - expected.r) <= kChannelTolerance && std::abs(p[1] - expected.g) <= kChannelTolerance &&
                std::abs(p[2] - expected.b) <= kChannelTolerance)
                continue;
            if (wrong++ == 0) {
                *first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p[0]) + " " +
                         std::to_string(p[1]) + " " + std::to_string(p[2]) + ", not " + std::to_string(expected.r) +
                         " " + std::to_string(expected.g) + " " + std::to_string(expected.b);
            }
        }
    }
    return wrong;
}

// A row of a page of those objects, checked pixel by pixel in both frames.
RealPage ObjectsPage(const char* name, std::vector<PageObject> objects)
{
    return RealPage{name, [objects](const TempFolder&) { return PageSwf(objects); },
                    [objects](ShownPage& page, const std::vector<uint8_t>& first) {
                        for (const std::vector<uint8_t>& drawn : {first, page.Draw()}) {
                            ASSERT_EQ(size_t(kDrawnWidth) * kDrawnHeight * 4, drawn.size());
                            std::string wrong;
                            EXPECT_EQ(0, CountWrongPixels(drawn, objects, &wrong)) << wrong;
                        }
                    }};
}

// A deck's page with a whole font embedded: the first 3,000 glyphs of
// DejaVu Sans with their layout, and a line of text of glyphs from all
// over the font, 64 pixels high (the size glyph textures are made for, so
// that where a glyph lies in its texture changes no pixel).
constexpr int kWholeFontGlyphs = 3000;
const std::vector<int> kTextGlyphs = {36, 70, 600, 1023, 1030, 1500, 2047, 2050, 2500, 2999};

const std::vector<GlyphOutline>& WholeFont()
{
    static const std::vector<GlyphOutline> font = DejaVuFirstGlyphs(kWholeFontGlyphs);
    return font;
}

std::string FontPage(const std::vector<GlyphOutline>& font, const std::vector<int>& text)
{
    SwfHeader header;
    header.version = 8;
    header.x_max = kDrawnWidth * 20;
    header.y_max = kDrawnHeight * 20;
    SwfPlace place;
    place.character_id = 2;
    return SwfFile(header, SetBackgroundColorTag(255, 255, 255) + DefineFont2Tag(48, 1, "DejaVu Sans", font, true) +
                               DefineTextTag(11, 2, 1, 1280, 200, 1800, {0, 0, 0}, font, text) +
                               PlaceObject2Tag(place) + ShowFrameTag() + EndTag());
}

std::string WholeFontPage(const TempFolder&)
{
    return WholeFont().size() == kWholeFontGlyphs ? FontPage(WholeFont(), kTextGlyphs) : std::string();
}

// Both frames of the page's text as the player then draws it from a font of
// just the glyphs it uses: the same pixels, and some ink.
void DrawnAsInAFontOfItsGlyphs(ShownPage& page, const std::vector<uint8_t>& first)
{
    const std::vector<uint8_t> second = page.Draw();
    std::vector<GlyphOutline> used;
    std::vector<int> indices;
    for (int index : kTextGlyphs) {
        indices.push_back(static_cast<int>(used.size()));
        used.push_back(WholeFont()[static_cast<size_t>(index)]);
    }
    std::string own = FontPage(used, indices);
    ASSERT_TRUE(page.Open(own));
    const std::vector<uint8_t> expected = page.Draw();
    ASSERT_EQ(size_t(kDrawnWidth) * kDrawnHeight * 4, expected.size());
    int ink = 0;
    for (size_t i = 0; i < expected.size(); i += 4)
        ink += expected[i] < 128 ? 1 : 0;
    EXPECT_GT(ink, 1000);
    for (const std::vector<uint8_t>& drawn : {first, second}) {
        ASSERT_EQ(expected.size(), drawn.size());
        int differing = 0;
        for (size_t i = 0; i < drawn.size(); i += 4)
            differing += expected[i] != drawn[i] ? 1 : 0;
        EXPECT_EQ(0, differing);
    }
}

const RealPage kRealPages[] = {
    // A pan over a large picture: the background three times the stage each
    // way, centred, and a square above it.
    ObjectsPage("ABackground3x3TimesTheStageWithASquareAboveIt",
                {PageObject{"background", -8000, -6000, 16000, 12000, SwfRgba{40, 120, 200}},
                 PageObject{"square", 3000, 2000, 5000, 4000, SwfRgba{220, 30, 30}}}),
    ObjectsPage("TheDemosPage", DemoPageObjects()),
    {"AnMjpegSwfOf1280x720With10Frames", MjpegSwf("1280x720", 10, "1"), EveryFrameAsFfmpegDecodesIt},
    {"AnMjpegSwfOf640x480With30Frames", MjpegSwf("640x480", 30, "1"), EveryFrameAsFfmpegDecodesIt},
    {"AnMjpegSwfOf1920x1080With3Frames", MjpegSwf("1920x1080", 10, "0.3"), EveryFrameAsFfmpegDecodesIt},
    // Longer than the pictures a page holds at once: each picture is
    // decoded when its frame shows it.
    {"AnMjpegSwfOf1920x1080With30Frames", MjpegSwf("1920x1080", 30, "1"), EveryFrameAsFfmpegDecodesIt},
    {"AnMjpegSwfOf1280x720With60Frames", MjpegSwf("1280x720", 60, "1"), EveryFrameAsFfmpegDecodesIt},
    {"AnMjpegSwfOf640x480With300Frames", MjpegSwf("640x480", 30, "10"), EveryFrameAsFfmpegDecodesIt},
    {"ASlideOfEightFullHdPictures", SlideOfFullHdPictures, EachPictureInItsCell},
    {"TwelveFullHdPicturesOneAFrame", FullHdPicturesOneAFrame, EachFramesPictureAloneInItsCell},
    {"AProgressivePhotoOf4000x3000", Photo(4000, 3000, true), DrawnAsFfmpegDecodesIt},
    {"AWholeFontOf3000Glyphs", WholeFontPage, DrawnAsInAFontOfItsGlyphs},
};

void PrintTo(const RealPage& page, std::ostream* out)
{
    *out << page.name;
}

class RealPageTest : public ::testing::Test
{
protected:
    RealPageTest() : surface(kDrawnWidth, kDrawnHeight)
    {
        player.SetSink(&sink);
        player.EngineContext()->set_cpu_clock(StillCpuClock);
    }

    PageSurface surface;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

// Each page in a process of its own: a row's pictures and videos take a
// busy machine minutes.
class RealPageDrawTest : public RealPageTest, public ::testing::WithParamInterface<RealPage>
{
};

}  // namespace

TEST_P(RealPageDrawTest, DrawsWholeWhatThePageShows)
{
    ASSERT_TRUE(player.IsBitmapFontEnable());
    const RealPage& page = GetParam();
    TempFolder folder;
    std::string bytes = page.make(folder);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(player.OpenFile(&bytes[0], static_cast<int>(bytes.size()), nullptr, 0, 1));
    ShownPage shown(player, surface, folder);
    if (player.RootMovie() != nullptr) {
        page.check(shown, shown.Draw());
    } else {
        ADD_FAILURE() << "the page was not built";
    }
    EXPECT_EQ(std::vector<std::string>{}, sink.LinesWith("cut short"));
    EXPECT_EQ(std::vector<std::string>{}, sink.LinesWith("refused"));
    player.CloseFile();
}

INSTANTIATE_TEST_SUITE_P(Pages, RealPageDrawTest, ::testing::ValuesIn(kRealPages),
                         [](const ::testing::TestParamInfo<RealPage>& info) { return std::string(info.param.name); });

// Pictures the engine cannot take are dropped at once and said why: a
// picture page is refused, a SWF page goes on without the picture.
TEST_F(RealPageTest, PicturesTheEngineCannotTakeAreLoggedWithTheirReason)
{
    std::string png;
    {
        TempFolder folder;
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", folder / "p.png"}));
        png = ReadWholeFile(folder / "p.png");
    }
    const struct
    {
        const char* what;
        std::string picture;
        // As a picture page, and inside a SWF page's DefineBitsJPEG2.
        const char* page_reason;
        const char* swf_reason;
    } pictures[] = {
        {"an 8000 x 6000 JPEG", ProgressiveJpeg(8000, 6000, 3, 0), "a picture larger than the engine takes",
         "a picture larger than the engine takes"},
        {"a CMYK JPEG", ProgressiveJpeg(64, 48, 4, 0), "a JPEG in a colour space the engine does not draw",
         "a JPEG in a colour space the engine does not draw"},
        {"a 12-bit JPEG", ProgressiveJpeg(64, 48, 3, 0, 12), "a JPEG of a sample precision the engine does not draw",
         "a JPEG of a sample precision the engine does not draw"},
        {"a PNG picture", png, "neither a SWF page nor a JPEG or BMP picture", "a JPEG the engine cannot decode"},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.what);
        std::string page = picture.picture;
        sink.lines.clear();
        EXPECT_FALSE(player.OpenFile(&page[0], static_cast<int>(page.size()), nullptr, 0, 2));
        EXPECT_EQ(nullptr, player.RootMovie());
        EXPECT_EQ(std::vector<std::string>{std::string("(2)vorne SWF page refused: ") + picture.page_reason},
                  sink.LinesWith("SWF page"));
        SwfHeader header;
        header.version = 8;
        std::string swf = SwfFile(header, SwfTag(21, U16(1) + picture.picture) + ShowFrameTag() + EndTag());
        sink.lines.clear();
        player.OpenFile(&swf[0], static_cast<int>(swf.size()), nullptr, 0, 3);
        ASSERT_NE(nullptr, player.RootMovie());
        EXPECT_EQ(std::vector<std::string>{std::string("(3)vorne SWF page cut short: ") + picture.swf_reason},
                  sink.LinesWith("SWF page"));
        player.CloseFile();
    }
    const struct
    {
        const char* what;
        std::string tag;
        const char* reason;
    } lossless[] = {
        {"a lossless picture of format 7",
         SwfTag(20, U16(1) + U8(7) + U16(10) + U16(10) + Deflate(std::string(400, 0))),
         "a lossless picture of a format the engine does not draw"},
        {"a lossless picture whose data stops short",
         SwfTag(20, U16(1) + U8(5) + U16(100) + U16(100) + Deflate(std::string(39000, 'x'))),
         "a picture whose data ends before its pixels do"},
    };
    // Shown in a square: the format is refused when the page is read, the
    // short data found when the picture is decoded to be drawn; either is
    // said once.
    SwfShapeRecords square(1, 0);
    square.MoveTo(0, 0, 1);
    square.RectangleTo(4000, 3000);
    SwfPlace place;
    place.character_id = 2;
    const std::string shown = DefineShapeTag(2, 2, SwfRect(0, 4000, 0, 3000),
                                             StyleArray({BitmapFillStyle(0x41, 1, SwfMatrixFields())}),
                                             StyleArray({}), square) +
                              PlaceObject2Tag(place);
    for (const auto& picture : lossless) {
        SCOPED_TRACE(picture.what);
        SwfHeader header;
        header.version = 8;
        std::string swf = SwfFile(header, picture.tag + shown + ShowFrameTag() + EndTag());
        sink.lines.clear();
        player.OpenFile(&swf[0], static_cast<int>(swf.size()), nullptr, 0, 4);
        player.Draw(nullptr);
        player.Draw(nullptr);
        EXPECT_EQ(std::vector<std::string>{std::string("(4)vorne SWF page cut short: ") + picture.reason},
                  sink.LinesWith("SWF page"));
        player.CloseFile();
    }
}
