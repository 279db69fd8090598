// Picture pages: camera-sized photos, as JPEG (sequential or progressive)
// and BMP files, shown through the player's one-picture movie, and pictures
// that declare more work than a real photo needs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "docplayer/swf_player_impl.h"
#include "tests/VuzOrev/hostile_jpeg.h"
#include "tests/VuzOrev/still_cpu_clock.h"
#include "tests/docplayer/doc_page.h"
#include "tests/support/child_process.h"
#include "tests/support/media_tool.h"
#include "tests/support/temp_folder.h"

namespace {

// A photo of four by three flat cells, so that any size of it shows the
// same colour at each cell's centre.
constexpr int kCellsAcross = 4;
constexpr int kCellsDown = 3;

// The cell's colour, or its inverse.
std::vector<int> CellColour(int cell, bool inverse)
{
    const std::vector<int> colour = {40 + 60 * (cell % 4), 230 - 70 * (cell / 4), cell % 2 == 0 ? 30 : 200};
    return inverse ? std::vector<int>{255 - colour[0], 255 - colour[1], 255 - colour[2]} : colour;
}

std::string CellGridPpm(bool inverse = false)
{
    std::string ppm = "P6\n4 3\n255\n";
    for (int cell = 0; cell < kCellsAcross * kCellsDown; ++cell) {
        for (int channel : CellColour(cell, inverse))
            ppm += static_cast<char>(channel);
    }
    return ppm;
}

class PicturePageTest : public ::testing::Test
{
protected:
    PicturePageTest()
    {
        player.SetSink(&sink);
        player.EngineContext()->set_cpu_clock(StillCpuClock);
        WriteWholeFile(folder / "grid.ppm", CellGridPpm());
    }

    // The cell grid at that size, written by ffmpeg with the codec's
    // arguments (a JPEG with its aspect ratio, so with its JFIF header);
    // empty when ffmpeg failed.
    std::string Photo(int width, int height, const std::vector<std::string>& codec, const std::string& name)
    {
        const std::string path = folder / name;
        std::vector<std::string> args = {"-i", folder / "grid.ppm", "-vf",
                                         "scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                             ":flags=neighbor,setsar=1"};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(path);
        return Ffmpeg(args) ? ReadWholeFile(path) : std::string();
    }

    // The photo's JPEG made progressive (its coefficients kept).
    std::string Progressive(const std::string& jpeg)
    {
        const std::string in = folder / "sequential.jpg";
        const std::string out = folder / "progressive.jpg";
        WriteWholeFile(in, jpeg);
        return RunProgram({"jpegtran", "-progressive", "-outfile", out, in}) ? ReadWholeFile(out) : std::string();
    }

    // The page drawn on the 400 x 300 surface: the colour at each cell's
    // centre.
    std::vector<std::vector<int>> DrawnCells(std::string page)
    {
        std::vector<std::vector<int>> cells;
        if (!player.OpenFile(&page[0], static_cast<int>(page.size()), nullptr, 0, 0))
            return cells;
        player.Draw(nullptr);
        const OhosHost::PresentedFrame shown = surface.Presented();
        for (int cell = 0; cell < kCellsAcross * kCellsDown; ++cell) {
            const uint8_t* p = shown.Pixel((2 * (cell % 4) + 1) * shown.width / (2 * kCellsAcross),
                                           (2 * (cell / 4) + 1) * shown.height / (2 * kCellsDown));
            cells.push_back({p[0], p[1], p[2]});
        }
        return cells;
    }

    PageSurface surface;
    TempFolder folder;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

const std::vector<std::string> kJpeg = {"-c:v", "mjpeg", "-q:v", "2"};

}  // namespace

TEST_F(PicturePageTest, CameraPhotosDrawLikeASmallPhoto)
{
    const std::vector<std::vector<int>> small = DrawnCells(Photo(400, 300, kJpeg, "small.jpg"));
    ASSERT_EQ(12u, small.size());
    const std::string large = Photo(4000, 3000, kJpeg, "large.jpg");
    const struct {
        const char* what;
        std::string bytes;
    } photos[] = {
        {"3000 x 2000 JPEG", Photo(3000, 2000, kJpeg, "medium.jpg")},
        {"4000 x 3000 progressive JPEG", Progressive(large)},
        {"3000 x 2000 BMP", Photo(3000, 2000, {"-c:v", "bmp", "-pix_fmt", "bgr24"}, "medium.bmp")},
    };
    for (const auto& photo : photos) {
        SCOPED_TRACE(photo.what);
        ASSERT_GT(photo.bytes.size(), 10u);
        const std::vector<std::vector<int>> drawn = DrawnCells(photo.bytes);
        ASSERT_EQ(small.size(), drawn.size());
        for (size_t cell = 0; cell < small.size(); ++cell) {
            for (size_t channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(small[cell][channel], drawn[cell][channel], 6) << "cell " << cell;
        }
        EXPECT_EQ(std::vector<std::string>{}, sink.LinesWith("SWF page"));
    }
}

// The picture gets room for what its size needs, not for what its scans
// would have libjpeg do; a picture page without its picture is refused, and
// the host hears so.
TEST_F(PicturePageTest, APictureOfMoreScansThanARealPhotoIsNotShown)
{
    std::string page = ProgressiveJpeg(4096, 4096, 1, 60000);
    EXPECT_FALSE(player.OpenFile(&page[0], static_cast<int>(page.size()), nullptr, 0, 3));
    EXPECT_TRUE(sink.Logged("(3)vorne SWF page refused: a JPEG of more scans than a real image has", true));
    EXPECT_EQ(nullptr, player.RootMovie());
}

// A host turning pages closes one, opens the next, then draws: the draw
// frees the closed page's textures, not those it builds for the next one.
TEST_F(PicturePageTest, APageOpenedAfterAClosedOneKeepsItsPicture)
{
    ASSERT_EQ(12u, DrawnCells(Photo(400, 300, kJpeg, "first.jpg")).size());
    player.CloseFile();
    WriteWholeFile(folder / "grid.ppm", CellGridPpm(true));
    const std::string next = Photo(400, 300, kJpeg, "next.jpg");
    ASSERT_EQ(12u, DrawnCells(next).size());
    // Drawn again, with the textures the first draw built.
    player.Draw(nullptr);
    const OhosHost::PresentedFrame shown = surface.Presented();
    for (int cell = 0; cell < kCellsAcross * kCellsDown; ++cell) {
        const uint8_t* p = shown.Pixel((2 * (cell % 4) + 1) * shown.width / (2 * kCellsAcross),
                                       (2 * (cell / 4) + 1) * shown.height / (2 * kCellsDown));
        const std::vector<int> want = CellColour(cell, true);
        for (size_t channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(want[channel], p[channel], 6) << "cell " << cell;
    }
}
