// Real pages, opened as the document player opens them (loaded and advanced
// once, then drawn into a 2048 x 1536 viewport by the GL handler with
// bitmap fonts on), are drawn whole: every pixel shows the object that
// belongs there, and nothing is logged as cut short or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1536;
// The pages' stage in twips.
constexpr double kStageWidth = 8000;
constexpr double kStageHeight = 6000;
// Pixels this close to an edge may take either side's colour.
constexpr double kEdgePixels = 1.5;
constexpr int kChannelTolerance = 2;

struct RealPage {
    const char* what;
    std::vector<PageObject> objects;
};

// The colour the topmost object covering the pixel's centre gives it, the
// page's white where none does; false for a pixel on an edge.
bool ExpectedAt(const std::vector<PageObject>& objects, int x, int y, SwfRgba* colour)
{
    const double twipsX = (x + 0.5) * kStageWidth / kWidth;
    const double twipsY = (y + 0.5) * kStageHeight / kHeight;
    const double marginX = kEdgePixels * kStageWidth / kWidth;
    const double marginY = kEdgePixels * kStageHeight / kHeight;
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

// The pixels that differ from what the objects give them, with the first.
int CountWrongPixels(const OhosHost::PresentedFrame& frame, const std::vector<PageObject>& objects,
                     std::string* first)
{
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            SwfRgba expected;
            if (!ExpectedAt(objects, x, y, &expected))
                continue;
            const uint8_t* p = frame.Pixel(x, y);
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

TEST(RealPageTest, PagesAreDrawnWholeAndLogNothing)
{
    const RealPage pages[] = {
        // A pan over a large picture: the background three times the stage
        // each way, centred, and a square above it.
        {"a background 3 x 3 times the stage with a square above it",
         {PageObject{"background", -8000, -6000, 16000, 12000, SwfRgba{40, 120, 200}},
          PageObject{"square", 3000, 2000, 5000, 4000, SwfRgba{220, 30, 30}}}},
        {"the demo's page", DemoPageObjects()},
    };
    PageSurface surface(kWidth, kHeight);
    for (const RealPage& page : pages) {
        SCOPED_TRACE(page.what);
        RecordingSwfSink sink;
        SwfPlayerImpl player;
        player.SetSink(&sink);
        player.SetViewPort(0, 0, kWidth, kHeight);
        std::string swf = PageSwf(page.objects);
        ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), nullptr, 0, 1));
        for (int frame = 1; frame <= 2; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            player.Draw(nullptr);
            const OhosHost::PresentedFrame presented = surface.Presented();
            ASSERT_EQ(kWidth, presented.width);
            ASSERT_EQ(kHeight, presented.height);
            std::string first;
            EXPECT_EQ(0, CountWrongPixels(presented, page.objects, &first)) << first;
        }
        EXPECT_TRUE(sink.LinesWith("cut short").empty());
        EXPECT_TRUE(sink.LinesWith("refused").empty());
    }
}

}  // namespace
