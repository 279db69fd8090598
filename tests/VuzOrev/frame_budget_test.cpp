// What a frame hands GL, each kind to its share: the pixels a frame may
// cover follow the screen it is drawn on (a real page covers its area a
// few times, on a phone or a 4K tablet alike), and the kind that runs out
// is the one said.
#include <gtest/gtest.h>

#include "VuzOrev/frame_budget.h"
#include "VuzOrev/gl_turns.h"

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
            drawn = budget.take_gl(frame_budget::gl_pixels, layer * k_pixel_turns);
        EXPECT_EQ(c.drawn_whole, drawn) << c.width << "x" << c.height << " covered " << c.coverage << " times";
        // Each frame starts afresh.
        budget.start_frame(c.width, c.height, stage);
        EXPECT_TRUE(budget.take_gl(frame_budget::gl_pixels, layer * k_pixel_turns));
    }
}

TEST(FrameBudgetTest, EachKindOfWorkRunsOutOfItsOwnShareAndSaysSo)
{
    struct ShareCase
    {
        frame_budget::gl_work work;
        const char* reason;
        // Whether it counts to the frame's work meter.
        bool metered;
    };
    const ShareCase cases[] = {
        {frame_budget::gl_calls, "more draw calls than a frame makes", true},
        {frame_budget::gl_edges, "more edges than a frame draws", true},
        {frame_budget::gl_pixels, "more pixels than a frame draws", false},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.reason);
        page_note note;
        frame_budget budget(&note);
        budget.start_frame(2048, 1536, swf_rect(0, 0, 40960, 30720));
        // The drawing thread's work counts to the frame's meter too.
        ASSERT_TRUE(budget.take_gl(c.work, 1000));
        EXPECT_EQ(c.metered ? 1000 : 0, budget.work().get_turns());
        // Past its share, the frame is cut, saying which ran out, and takes
        // nothing more of any kind.
        EXPECT_FALSE(budget.take_gl(c.work, 1e12));
        EXPECT_STREQ(c.reason, note.get());
        EXPECT_FALSE(budget.take_gl(frame_budget::gl_calls, 1));
        EXPECT_TRUE(budget.is_cut());
    }
}

TEST(FrameBudgetTest, DrawCallsAndEdgesNameTheOneThatTookMostOfTheirShare)
{
    struct TakeCase
    {
        frame_budget::gl_work most;
        frame_budget::gl_work last;
        const char* reason;
    };
    // Whichever crosses the share, the kind that took most of it is said.
    const TakeCase cases[] = {
        {frame_budget::gl_edges, frame_budget::gl_calls, "more edges than a frame draws"},
        {frame_budget::gl_calls, frame_budget::gl_edges, "more draw calls than a frame makes"},
    };
    for (const TakeCase& c : cases) {
        page_note note;
        frame_budget budget(&note);
        budget.start_frame(2048, 1536, swf_rect(0, 0, 40960, 30720));
        ASSERT_TRUE(budget.take_gl(c.most, frame_budget::k_max_gl_turns * 0.6));
        ASSERT_TRUE(budget.take_gl(c.last, frame_budget::k_max_gl_turns * 0.3));
        EXPECT_FALSE(budget.take_gl(c.last, frame_budget::k_max_gl_turns * 0.2));
        EXPECT_STREQ(c.reason, note.get());
    }
}

}  // namespace
