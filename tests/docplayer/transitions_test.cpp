// Slide transition covers: the builders' shapes, the choice of builder by
// name, and the covers read back over a drawn page.
#include <gtest/gtest.h>

#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

// The frame of the test pages, in twips.
constexpr float kX2 = 8000;
// At 20 twips to the pixel the frame is 400 by 300 pixels, the size the pixel counts further down
// rely on.
constexpr float kY2 = 6000;

struct Rect {
    float x1, y1, x2, y2;
};

Rect RectOf(const SwfMaskShape& shape)
{
    return Rect{shape.x1, shape.y1, shape.x2, shape.y2};
}

// Taking the absolute value makes the result independent of which corner comes first. The product
// is computed in float; 8000 * 6000 = 48,000,000 and its half are exactly representable, so the
// tests can compare them closely.
double Area(const SwfMaskShape& shape)
{
    return std::abs((shape.x2 - shape.x1) * (shape.y2 - shape.y1));
}

// Calls the mask builders directly, without a page. Each builder takes the frame's corners and a
// progress value, where 0 is the first step and values near 1 are the end.
class TransitionsTest : public ::testing::Test
{
protected:
    // A player whose transition lasts n steps.
    void Steps(int n)
    {
        const char* speed = n == 4 ? "VeryFast" : n == 16 ? "Normal" : "Slow";
        player.ParseMovieXml(SlideXml(std::string("type=\"Dissolve\" Speed=\"") + speed + "\"", {}));
        ASSERT_EQ(n, player.StepEnter());
    }

    SwfPlayerImpl player;
};

TEST_F(TransitionsTest, RectangleCoversAtTheFirstStep)
{
    player.BuildMask_CoverDown(0, 0, kX2, kY2, 0);
    ASSERT_EQ(1u, player.RootMasks().size());
    EXPECT_DOUBLE_EQ(kX2 * kY2, Area(player.RootMasks()[0]));

    // Builders append to RootMasks and do not clear it, so the one cover from above stays at index
    // 0 and the four new ones follow at 1 to 4.
    player.BuildMask_BoxOut(0, 0, kX2, kY2, 0);
    ASSERT_EQ(5u, player.RootMasks().size());
    // Each of the four covers half the frame, together twice its area, so they overlap while the
    // box is still closed.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_DOUBLE_EQ(kX2 * kY2 / 2, Area(player.RootMasks()[i])) << i;

    player.BuildMask_SplitHorizontalOut(0, 0, kX2, kY2, 0);
    // If nothing had been appended, back() would still be a half-frame cover from BoxOut and this
    // check would fail.
    EXPECT_EQ(0, Area(player.RootMasks().back()));
}

TEST_F(TransitionsTest, GridCoverCounts)
{
    // The step count n is part of a case because grids can depend on it: Dissolve starts with 32
    // covers per step, 16 * 32 = 512 and 24 * 32 = 768.
    struct Case {
        int n;
        void (SwfPlayerImpl::*build)(float, float, float, float, float);
        float p;
        size_t covers;
    };
    const Case cases[] = {
        {16, &SwfPlayerImpl::BuildMask_Dissolve, 0, 512},
        {24, &SwfPlayerImpl::BuildMask_Dissolve, 0, 768},
        {16, &SwfPlayerImpl::BuildMask_Dissolve, 0.5f, 256},
        {16, &SwfPlayerImpl::BuildMask_BlindsVertical, 0.5f, 100},
        {16, &SwfPlayerImpl::BuildMask_CheckerboardAcross, 0, 50},
        {16, &SwfPlayerImpl::BuildMask_RandomBarsHorizontal, 0, 128},
        {4, &SwfPlayerImpl::BuildMask_StripsLeftUp, 0, 16},
        {4, &SwfPlayerImpl::BuildMask_StripsRightDown, 0, 15},
        {4, &SwfPlayerImpl::BuildMask_StripsLeftUp, 0.75f, 3},
        {4, &SwfPlayerImpl::BuildMask_StripsRightDown, 0.75f, 0},
    };
    for (const Case& c : cases) {
        // A new player per case, as covers left from an earlier build would add to the count. The
        // XML is parsed only to set the number of steps through Speed.
        SwfPlayerImpl fresh;
        fresh.ParseMovieXml(SlideXml(std::string("type=\"Dissolve\" Speed=\"") +
                                         (c.n == 4 ? "VeryFast" : c.n == 16 ? "Normal" : "Slow") + "\"",
                                     {}));
        (fresh.*c.build)(0, 0, kX2, kY2, c.p);
        // The pointer difference prints the index of the failing case.
        EXPECT_EQ(c.covers, fresh.RootMasks().size()) << &c - cases;
    }
}

TEST_F(TransitionsTest, RandomBarsStayInsideTheFrame)
{
    player.BuildMask_RandomBarsHorizontal(0, 0, kX2, kY2, 0);
    const auto& bars = player.RootMasks();
    // The frame height split into 128 bars gives 46.875 twips each.
    const float pitch = kY2 / 128;
    // Bar 0 is 1.5 pitches high, 70.3125 twips, and so reaches half a pitch further than bar 1
    // does. The loop below checks that such extra height never pushes a bar past the bottom edge.
    EXPECT_FLOAT_EQ(1.5f * pitch, bars[0].y2 - bars[0].y1);
    EXPECT_FLOAT_EQ(pitch, bars[1].y2 - bars[1].y1);
    for (const SwfMaskShape& bar : bars)
        EXPECT_LE(bar.y2, kY2);
}

// Triangles a fan keeps: its floats / 8.
TEST_F(TransitionsTest, FansLoseATriangleEverySixteenthOfProgress)
{
    struct Case {
        float p;
        int floats;
    };
    // A full fan has 128 / 8 = 16 triangles. At 0.25 four are gone, leaving 12 * 8 = 96 floats. At
    // 23/24 less than one whole triangle remains, and 4 floats are expected.
    for (const Case& c : {Case{0, 128}, Case{0.25f, 96}, Case{0.5f, 64}, Case{0.75f, 32}, Case{1.0f / 16, 120},
                          Case{23.0f / 24, 4}}) {
        SwfPlayerImpl fresh;
        fresh.BuildMask_Wedge(0, 0, kX2, kY2, c.p);
        fresh.BuildMask_Wheel1Spoke(0, 0, kX2, kY2, c.p);
        fresh.BuildMask_Wheel2Spokes(0, 0, kX2, kY2, c.p);
        ASSERT_EQ(5u, fresh.RootMasks().size()) << c.p;
        for (const SwfMaskShape& fan : fresh.RootMasks()) {
            EXPECT_EQ(SwfMaskShape::kPolygon, fan.kind);
            EXPECT_EQ(c.floats, fan.count) << c.p;
        }
    }
    SwfPlayerImpl late;
    late.BuildMask_Wedge(0, 0, kX2, kY2, 0.99f);
    late.BuildMask_Wheel1Spoke(0, 0, kX2, kY2, 0.99f);
    // Just before the end the two builders leave one entry between them, and it has no points.
    // Code that walks the masks must therefore accept a polygon with count 0.
    ASSERT_EQ(1u, late.RootMasks().size());
    EXPECT_EQ(0, late.RootMasks()[0].count);
}

// Runs transitions through a real page and the timer, then checks either the covers or the drawn
// pixels. The surface is declared first, so it exists before the player and outlives it.
class TransitionPageTest : public ::testing::Test
{
protected:
    // A page of one red object over the whole frame, entering with `type`
    // in 4 steps; the surface is cleared to blue.
    void Open(const std::string& type)
    {
        player.SetSink(&sink);
        player.SetBkColor(0, 0, 255);
        std::string swf = PageSwf({PageObject{"mc_1", 0, 0, 8000, 6000, SwfRgba{255, 0, 0}}});
        std::string xml = SlideXml("type=\"" + type + "\" Speed=\"VeryFast\"", {});
        ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &xml[0], static_cast<int>(xml.size()), 0));
    }

    // Covers at step s of the transition, as Rects.
    std::vector<Rect> CoversAt(int step)
    {
        // Restarts the transition from its first step, -4, so calls may ask for steps in any order
        // although the loop below only moves forward.
        player.GotoGroup(0, true);
        while (player.CurrentStep() < step)
            player.CallOnTimer();
        std::vector<Rect> covers;
        for (const SwfMaskShape& shape : player.RootMasks())
            covers.push_back(RectOf(shape));
        return covers;
    }

    // Pixels showing the clear colour.
    int Covered()
    {
        player.Draw(nullptr);
        const OhosHost::PresentedFrame shown = surface.Presented();
        int blue = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const uint8_t* p = shown.Pixel(x, y);
                // Adds 1 for a pixel that is nearly pure blue. The limits leave some room for
                // blending, while the red object fails both tests.
                blue += p[0] < 40 && p[2] > 215;
            }
        }
        return blue;
    }

    PageSurface surface;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

TEST_F(TransitionPageTest, BuilderChosenByName)
{
    struct Case {
        const char* type;
        void (SwfPlayerImpl::*build)(float, float, float, float, float);
    };
    // A name need not match its builder: Random and FlyFromTopLeft both use CoverLeft, and the
    // Uncover name shares the Cover shape. A null builder means the type has no covers.
    const Case cases[] = {
        {"Random", &SwfPlayerImpl::BuildMask_CoverLeft},
        {"UncoverLeftDown", &SwfPlayerImpl::BuildMask_CoverLeftDown},
        {"FlyFromTopLeft", &SwfPlayerImpl::BuildMask_CoverLeft},
        {"WipeDown", &SwfPlayerImpl::BuildMask_CoverDown},
        {"FlyFromBottom", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TearDown();
        Open(c.type);
        // Step -2 of a transition running from -4 to 0 is halfway, which is why the reference is
        // built with progress 0.5.
        const std::vector<Rect> covers = CoversAt(-2);
        SwfPlayerImpl reference;
        if (c.build != nullptr)
            (reference.*c.build)(0, 0, kX2, kY2, 0.5f);
        // The same player is opened again for each case, so equal sizes also show that covers of
        // the previous type were replaced.
        ASSERT_EQ(reference.RootMasks().size(), covers.size());
        for (size_t i = 0; i < covers.size(); ++i) {
            EXPECT_FLOAT_EQ(reference.RootMasks()[i].x2, covers[i].x2);
            EXPECT_FLOAT_EQ(reference.RootMasks()[i].y1, covers[i].y1);
        }
    }
    EXPECT_TRUE(CoversAt(0).empty());
}

TEST_F(TransitionPageTest, CoversHideWhatIsNotRevealedYet)
{
    Open("CoverRight");
    const int all = 400 * 300;
    CoversAt(-4);
    // The tolerance is 2 percent of 120,000 pixels, 2,400, which allows for rounding along the
    // cover's edge. The last check has none, because no cover may remain at step 0.
    EXPECT_NEAR(all, Covered(), all * 0.02);
    CoversAt(-2);
    EXPECT_NEAR(all / 2, Covered(), all * 0.02);
    CoversAt(0);
    EXPECT_EQ(0, Covered());
}

}  // namespace
