// Clip effects: the selection of builders, the mask pieces of the reveals,
// and masked objects read back from the surface.
#include <gtest/gtest.h>

#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

// True for a mask of four corners that all lie on (1000, 2000), the top left of the test object.
// Such a piece has no area, so nothing of the object shows through it. The count is of single
// values, x and y in turn, so 8 means four points.
bool IsZeroPiece(const SwfMaskShape& piece)
{
    if (piece.count != 8)
        return false;
    for (int i = 0; i < 8; i += 2) {
        if (piece.data[i] != 1000 || piece.data[i + 1] != 2000)
            return false;
    }
    return true;
}

TEST(ClipEffectsTest, RevealPieceCounts)
{
    using Build = void (SwfPlayerImpl::*)(display_info*, const SwfEffectArgs&);
    struct Case {
        Build build;
        SwfEffectArgs args;
        size_t pieces;
        bool zero;  // the one piece hides the object
    };
    SwfEffectArgs wheel0 = EffectArgs("", 0.5f);
    wheel0.spokes = 0;
    SwfEffectArgs wheel12 = EffectArgs("", 0.5f);
    wheel12.spokes = 12;
    SwfEffectArgs wheel5 = EffectArgs("", 0.99f);
    wheel5.spokes = 5;
    SwfEffectArgs wheelEarly = EffectArgs("", 0.01f);
    wheelEarly.spokes = 1;
    // A direction the builder does not know ends differently from one to the next: Strips hides
    // the object behind one zero piece, while Blinds and Circle add no piece at all. Progress too
    // small for a first sliver, as in Wedge at 0.02, gives the zero piece as well.
    const Case cases[] = {
        {&SwfPlayerImpl::BuildClip_Dissolve, EffectArgs("", 0.05f), 1, true},
        {&SwfPlayerImpl::BuildClip_Strips, EffectArgs("UpRight", 0.07f), 3, false},
        {&SwfPlayerImpl::BuildClip_Strips, EffectArgs("Sideways", 0.5f), 1, true},
        {&SwfPlayerImpl::BuildClip_Checkerboard, EffectArgs("Horizontal", 0), 100, false},
        {&SwfPlayerImpl::BuildClip_Blinds, EffectArgs("Diagonal", 0.5f), 0, false},
        {&SwfPlayerImpl::BuildClip_Plus, EffectArgs("In", 0), 4, false},
        {&SwfPlayerImpl::BuildClip_Wedge, EffectArgs("", 0.02f), 1, true},
        {&SwfPlayerImpl::BuildClip_Wedge, EffectArgs("", 0.5f), 2, false},
        {&SwfPlayerImpl::BuildClip_Circle, EffectArgs("Left", 0.5f), 0, false},
        {&SwfPlayerImpl::BuildClip_Circle, EffectArgs("In", 0.5f), 1, false},
        {&SwfPlayerImpl::BuildClip_Wheel, wheel0, 24, false},
        {&SwfPlayerImpl::BuildClip_Wheel, wheel12, 8 * 3, false},
        {&SwfPlayerImpl::BuildClip_Wheel, wheel5, 5 * 8, false},
        {&SwfPlayerImpl::BuildClip_Wheel, wheelEarly, 1, true},
    };
    for (const Case& c : cases) {
        // The rows have no names, so a failure is traced by its index. The subtraction works only
        // because c is a reference into the array, not a copy.
        SCOPED_TRACE(&c - cases);
        // A new player for each row, so the pieces counted can come only from this row's builder.
        SwfPlayerImpl player;
        display_info info;
        (player.*c.build)(&info, c.args);
        ASSERT_EQ(c.pieces, player.ClipMasks().size());
        if (c.pieces == 1) {
            EXPECT_EQ(c.zero, IsZeroPiece(player.ClipMasks()[0]));
        }
    }
}

TEST(ClipEffectsTest, RevealShapes)
{
    SwfPlayerImpl player;
    display_info info;
    player.BuildClip_RandomBars(&info, EffectArgs("Horizontal", 0.5f));
    // The pitch is 1/48 of the object's height of 50, about 1.04. Values 1 and 5 are the y of a
    // piece's first and third corner, so the first two bars must be about 0.78 and 0.52 high.
    const float pitch = 50.0f / 48;
    EXPECT_NEAR(0.75f * pitch, player.ClipMasks()[0].data[5] - player.ClipMasks()[0].data[1], 1e-3);
    EXPECT_NEAR(0.5f * pitch, player.ClipMasks()[1].data[5] - player.ClipMasks()[1].data[1], 1e-3);

    // Wedge at p = 0.5 reaches halfway down the sides.
    SwfPlayerImpl wedge;
    wedge.BuildClip_Wedge(&info, EffectArgs("", 0.5f));
    // 64 values are 32 points, and values 60 and 61 are the x and y of the last but one: the left
    // side at x = 1000, and 25 of the 50 units down from 2000.
    ASSERT_EQ(64, wedge.ClipMasks()[0].count);
    EXPECT_FLOAT_EQ(1000, wedge.ClipMasks()[0].data[60]);
    EXPECT_FLOAT_EQ(2025, wedge.ClipMasks()[0].data[61]);

    // Peek "Up" lowers the object by h / 2 and shows the lower half.
    SwfPlayerImpl peek;
    display_info moved;
    peek.BuildClip_Peek(&moved, EffectArgs("Up", 0.5f));
    EXPECT_FLOAT_EQ(25, moved.m_matrix.m_[1][2]);
    EXPECT_FLOAT_EQ(2025, peek.ClipMasks()[0].data[1]);

    SwfPlayerImpl flash;
    display_info shown;
    flash.BuildClip_Flash(&shown, EffectArgs("", 0.49f));
    EXPECT_EQ(0, shown.m_cxform.m_[3][0]);
    // The same display_info goes in again with the 0 that Flash left. Appear must put its 0.9 in
    // place of it, as a factor multiplied into 0 would stay 0.
    flash.BuildClip_Appear(&shown, EffectArgs("", 0));
    EXPECT_FLOAT_EQ(0.9f, shown.m_cxform.m_[3][0]);
}

TEST(ClipEffectsTest, EffectColourPrefersAColouredFontColour)
{
    SwfPlayerClip clip;
    clip.ForeColor = SwfClipColor{255, 255, 255};
    clip.FontColor = SwfClipColor{10, 20, 30};
    EXPECT_EQ(20, SwfPlayerImpl::EffectColour(clip).g);
    clip.FontColor = SwfClipColor{0, 0, 0};
    // Black counts as no colour here, so the fore colour is taken instead. That colour is then
    // held within 0 to 255: 300 becomes 255 and -5 becomes 0.
    EXPECT_EQ(255, SwfPlayerImpl::EffectColour(clip).g);
    clip.ForeColor = SwfClipColor{300, -5, 30};
    EXPECT_EQ(255, SwfPlayerImpl::EffectColour(clip).r);
    EXPECT_EQ(0, SwfPlayerImpl::EffectColour(clip).g);
}

// An object of 200 x 150 pixels at (100, 75) on a white page, as a sprite so
// it takes masks; one clip of 16 steps on it.
class MaskedClipTest : public ::testing::Test
{
protected:
    void Open(const std::vector<std::pair<std::string, std::string>>& clip)
    {
        player.SetSink(&sink);
        // The edges are in twips, 20 to a pixel: 2000 to 6000 is columns 100 to 300, and 1500 to
        // 4500 is rows 75 to 225.
        PageObject object{"mc_1", 2000, 1500, 6000, 4500, SwfRgba{255, 0, 0}};
        object.sprite = true;
        std::string swf = PageSwf({object});
        auto children = clip;
        // The clip finds its object by this name, so it must match that of the PageObject above.
        children.emplace_back("MovieClip", "mc_1");
        children.emplace_back("Speed", "Normal");
        std::string xml = SlideXml("", {EffectXml(children)});
        ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &xml[0], static_cast<int>(xml.size()), 0));
    }

    // Starts the animation, then ticks the timer until the step is reached. It only goes forward,
    // and the loop ends only if the ticks bring CurrentStep up to the step asked for.
    void StepTo(int step)
    {
        player.NextAnimation();
        while (player.CurrentStep() < step)
            player.CallOnTimer();
    }

    // Red pixels in columns [from, to).
    int RedIn(int from, int to)
    {
        player.Draw(nullptr);
        const OhosHost::PresentedFrame shown = surface.Presented();
        int red = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = from; x < to && x < shown.width; ++x) {
                const uint8_t* p = shown.Pixel(x, y);
                // The green limit tells the object from the white page, whose red is just as high.
                // Blended edge pixels can miss both limits, hence the tolerances in the tests.
                red += p[0] > 215 && p[1] < 40;
            }
        }
        return red;
    }

    // Members are destroyed in reverse order, so the surface and the sink outlive the player that
    // holds a pointer to the sink.
    PageSurface surface;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

TEST_F(MaskedClipTest, WipeLeftShowsTheRightQuarter)
{
    Open({{"Type", "Wipe"}, {"Direction", "Left"}});
    StepTo(4);
    // Step 4 of 16 shows a quarter of the 200 columns: 50 x 150 = 7500 pixels, give or take 150.
    // They start at column 250, so nothing to the left of it may be red.
    EXPECT_NEAR(50 * 150, RedIn(0, 400), 50 * 150 * 0.02);
    EXPECT_EQ(0, RedIn(0, 250));
    // At the end step the mask is gone.
    StepTo(16);
    EXPECT_NEAR(200 * 150, RedIn(0, 400), 200 * 150 * 0.02);
}

TEST_F(MaskedClipTest, ExitWipeLeftRunsTheRightWipeBackwards)
{
    Open({{"Type", "Wipe"}, {"Direction", "Left"}, {"IsExit", "true"}});
    StepTo(4);
    // p = 12 / 16 of a wipe to the right: the left three quarters.
    EXPECT_NEAR(150 * 150, RedIn(0, 400), 150 * 150 * 0.02);
    EXPECT_EQ(0, RedIn(250, 400));
}

TEST_F(MaskedClipTest, CircleOutRevealsAnEllipse)
{
    Open({{"Type", "Circle"}, {"Direction", "Out"}});
    StepTo(8);
    // Semi-axes w / 2 and h / 2: the ellipse inscribed in the object.
    const double ellipse = 3.141592653589793 * 100 * 75;
    // Halfway through, the ellipse already touches all four sides: about 23562 of the object's
    // 30000 pixels. The corners are still hidden.
    EXPECT_NEAR(ellipse, RedIn(0, 400), ellipse * 0.03);
}

}  // namespace
