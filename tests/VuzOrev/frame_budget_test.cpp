// The pixels a frame may cover follow the screen it is drawn on: a real
// page covers its area a few times, on a phone or a 4K tablet alike.
#include <gtest/gtest.h>

#include "VuzOrev/frame_budget.h"

namespace {

struct CoverageCase
{
    int width;
    int height;
    double coverage;  // full-viewport layers drawn
    bool drawn_whole;
};

TEST(FrameBudgetTest, PixelsAFrameCoversScaleWithItsViewport)
{
    const CoverageCase cases[] = {
        {3840, 2160, 6, true},   // a 4K screen, six full layers
        {2048, 1536, 8, true},
        {2048, 1536, 9, false},
        {3840, 2160, 9, false},
        {800, 600, 50, true},    // small screens keep the 2048 x 1536 floor
        {800, 600, 60, false},
    };
    for (const CoverageCase& c : cases) {
        page_note note;
        frame_budget budget(&note);
        const double layer = static_cast<double>(c.width) * c.height;
        const swf_rect stage(0, 0, 8000, 6000);
        budget.start_frame(c.width, c.height, stage);
        bool drawn = true;
        for (int i = 0; i < static_cast<int>(c.coverage) && drawn; ++i)
            drawn = budget.take_draw(0, layer);
        EXPECT_EQ(c.drawn_whole, drawn) << c.width << "x" << c.height << " covered " << c.coverage << " times";
        // Each frame starts afresh.
        budget.start_frame(c.width, c.height, stage);
        EXPECT_TRUE(budget.take_draw(0, layer));
    }
}

}  // namespace
