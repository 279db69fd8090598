// Binding clips to a page's objects and what each step shows: visibility,
// the end states of finished effects, and base states after earlier clips.
#include <gtest/gtest.h>

#include <cmath>

#include "VuzOrev/character.h"
#include "VuzOrev/display_info.h"
#include "VuzOrev/display_list.h"
#include "VuzOrev/movie_interface.h"
#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

using Children = std::vector<std::pair<std::string, std::string>>;

// mc_1 is the rectangle (1000, 1000)-(3000, 2000), centre (2000, 1500).
class DisplayTest : public ::testing::Test
{
protected:
    // Opens a page whose mc_1 is always the rectangle above, with one effect per entry of clips,
    // in that order. objects must be at least 1, since page[0] is replaced. A failed ASSERT_TRUE
    // returns from this helper only, so the calling test runs on and fails at its own checks too.
    void Open(const std::vector<Children>& clips, int objects = 2)
    {
        // Set before the open, because the open itself logs lines that some tests look for.
        player.SetSink(&sink);
        std::vector<PageObject> page = NumberedObjects(objects);
        page[0] = PageObject{"mc_1", 1000, 1000, 3000, 2000, SwfRgba{0, 0, 200}};
        std::vector<std::string> effects;
        for (const Children& clip : clips)
            effects.push_back(EffectXml(clip));
        std::string swf = PageSwf(page);
        std::string xml = SlideXml("", effects);
        ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &xml[0], static_cast<int>(xml.size()), 0));
    }

    // Returned by value, so a test can keep one step's state and compare it after the player has
    // moved on. The name must be on the page: the pointer is dereferenced unchecked.
    display_info Layer(const char* name) { return *player.RootMovie()->get_my_layer_info(name); }

    // Reads the character's own flag from the display list, so no surface or draw is needed.
    bool Shown(const char* name)
    {
        return player.RootMovie()->get_my_layer_dlist()->get_character_by_name(name)->get_visible();
    }

    SwfClipRegion Region(const char* name)
    {
        SwfClipRegion r;
        player.RootMovie()->get_my_layer_rgn(name, r.x_min, r.y_min, r.x_max, r.y_max);
        return r;
    }

    // Numbers count from 1, as the log and GotoAnimation do: Clip(1) is Clips()[0]. Clip(0) would
    // wrap to a huge index.
    const SwfPlayerClip& Clip(int number) const { return *player.Clips()[static_cast<size_t>(number - 1)]; }

    // Declared before the player, so it is destroyed after it and the player's pointer to it stays
    // valid throughout.
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

TEST_F(DisplayTest, VisibilityFollowsEntrancesAndExits)
{
    // An entrance and an exit that run together. Before the click the object about to enter is
    // hidden and the one about to leave is shown.
    Open({{{"MovieClip", "mc_1"}, {"Trigger", "OnClick"}, {"Type", "Fly"}, {"Speed", "Fast"}},
          {{"MovieClip", "mc_2"}, {"Trigger", "WithPrevious"}, {"Type", "Fade"}, {"Speed", "Fast"}, {"IsExit", "true"}}});
    EXPECT_FALSE(Shown("mc_1"));
    EXPECT_TRUE(Shown("mc_2"));
    // Starting the animation is not yet a step: mc_1 appears with the first timer call.
    player.NextAnimation();
    EXPECT_FALSE(Shown("mc_1"));
    player.CallOnTimer();
    EXPECT_TRUE(Shown("mc_1"));
    // Six calls, seven with the one above: the exit keeps mc_2 visible until the eighth and last
    // step.
    for (int step = 2; step < 8; ++step)
        player.CallOnTimer();
    EXPECT_TRUE(Shown("mc_2"));
    player.CallOnTimer();
    EXPECT_EQ(8, player.CurrentStep());
    EXPECT_FALSE(Shown("mc_2"));
    EXPECT_FALSE(player.VisibleMap().at("mc_2"));
}

TEST_F(DisplayTest, FinishedSpinTurnsAboutTheRegionCentre)
{
    Open({{{"MovieClip", "mc_1"}, {"Type", "Spin"}, {"rotationto", "90"}}});
    player.GotoAnimation(1, false);
    // A turn of 90 degrees has cosine 0 and sine 1, so the first row is (0, -1). Turned about the
    // origin instead, the centre (2000, 1500) would land at (-1500, 2000).
    const display_info turned = Layer("mc_1");
    EXPECT_NEAR(0, turned.m_matrix.m_[0][0], 1e-6);
    EXPECT_NEAR(-1, turned.m_matrix.m_[0][1], 1e-6);
    const SwfClipRegion r = Region("mc_1");
    EXPECT_NEAR(2000, r.CenterX(), 1);
    EXPECT_NEAR(1500, r.CenterY(), 1);
    // Back at the start the object shows its base state.
    player.GotoGroup(0, false);
    EXPECT_EQ(1, Layer("mc_1").m_matrix.m_[0][0]);
}

TEST_F(DisplayTest, FinishedColourEffects)
{
    // What a finished clip leaves in the colour transform, as a factor and an addend for red,
    // green, blue and alpha.
    struct Case {
        Children clip;
        float mult[4];
        float add[4];
    };
    // With white as ForeColor, Lighten works from FontColor: (255 - 100) / 2 = 77.5. Black adds
    // nothing. ContrastingColor adds 255 - 2 * channel, so 10 gives 235; Desaturate adds the mean
    // less the channel, 20 - 10 = 10.
    const Case cases[] = {
        {{{"Type", "Lighten"}, {"ForeColor", "255,255,255"}, {"FontColor", "100,100,100"}}, {1, 1, 1, 1},
         {77.5f, 77.5f, 77.5f, 0}},
        {{{"Type", "Lighten"}, {"ForeColor", "0,0,0"}}, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {{{"Type", "Darken"}, {"ForeColor", "10,20,30"}}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}},
        {{{"Type", "ContrastingColor"}, {"ForeColor", "10,20,30"}}, {1, 1, 1, 1}, {235, 215, 195, 0}},
        {{{"Type", "Desaturate"}, {"ForeColor", "10,20,30"}}, {1, 1, 1, 1}, {10, 0, -10, 0}},
        {{{"Type", "Transparency"}, {"Forever", "true"}, {"Set", "<Type>Opacity</Type><To>0.5</To>"}},
         {1, 1, 1, 0.7f}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The trace reads the second child, so each case needs at least two.
        SCOPED_TRACE(c.clip[0].second + " " + c.clip[1].second);
        DisplayTest::TearDown();
        Children clip = c.clip;
        clip.emplace_back("MovieClip", "mc_1");
        // The same player opens a new page for each case, so nothing may carry over from the one
        // before.
        Open({clip});
        player.GotoAnimation(1, false);
        const swf_cxform cx = Layer("mc_1").m_cxform;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(c.mult[i], cx.m_[i][0]) << i;
            EXPECT_FLOAT_EQ(c.add[i], cx.m_[i][1]) << i;
        }
    }
}

TEST_F(DisplayTest, LaterClipStartsFromWhatEarlierGeometryLeft)
{
    Open({{{"MovieClip", "mc_1"}, {"Type", "GrowShrink"}, {"scaleto", "200,200"}},
          {{"MovieClip", "mc_1"}, {"Type", "PathRight"}, {"path", "<point>0,0</point><point>100,40</point>"}},
          {{"MovieClip", "mc_2"}, {"Type", "Spin"}, {"rotationto", "90"}},
          {{"MovieClip", "mc_2"}, {"Type", "Fade"}}});
    // Clip 2 starts at clip 1's doubled scale, and its path is divided by that scale: (100, 40)
    // becomes (50, 20). Keeping the centre x of 2000 in place takes a translation of 2000 - 2 *
    // 2000 = -2000.
    EXPECT_FLOAT_EQ(2 * Clip(1).baseInfo.m_matrix.m_[0][0], Clip(2).baseInfo.m_matrix.m_[0][0]);
    EXPECT_FLOAT_EQ(2 * Clip(1).baseInfo.m_matrix.m_[1][1], Clip(2).baseInfo.m_matrix.m_[1][1]);
    EXPECT_FLOAT_EQ(50, Clip(2).path[1].x);
    EXPECT_FLOAT_EQ(20, Clip(2).path[1].y);
    // Scaled about the centre: the corner moves out by half the size.
    EXPECT_FLOAT_EQ(-2000, Clip(2).baseInfo.m_matrix.m_[0][2] - Clip(1).baseInfo.m_matrix.m_[0][2]);
    // Clip 4 takes over the turn of clip 3, the earlier clip on the same object; the clips on mc_1
    // leave it alone.
    EXPECT_NEAR(0, Clip(4).baseInfo.m_matrix.m_[0][0], 1e-6);
    EXPECT_NEAR(-1, Clip(4).baseInfo.m_matrix.m_[0][1], 1e-6);
    EXPECT_EQ(1u, sink.LinesWith("\tGroupHead____[1]").size());
}

TEST_F(DisplayTest, LaterClipStartsWhereTheNearestPathEnded)
{
    Open({{{"MovieClip", "mc_1"}, {"Type", "PathRight"}, {"path", "<point>0,0</point><point>50,0</point>"}},
          {{"MovieClip", "mc_1"}, {"Type", "PathRight"}, {"path", "<point>0,0</point><point>100,0</point>"}},
          {{"MovieClip", "mc_1"}, {"Type", "Fade"}},
          {{"MovieClip", "mc_2"}, {"Type", "Lighten"}, {"ForeColor", "0,0,255"}},
          {{"MovieClip", "mc_2"}, {"Type", "PathDown"}, {"path", "<point>0,0</point><point>0,10</point>"}}});
    // Path points are pixels and the matrix is in twips: 100 * 20 = 2000. Only clip 2's path
    // counts; adding clip 1's 50 would give 3000.
    EXPECT_FLOAT_EQ(Clip(1).baseInfo.m_matrix.m_[0][2] + 2000, Clip(3).baseInfo.m_matrix.m_[0][2]);
    EXPECT_FLOAT_EQ(Clip(1).region.x_min + 2000, Clip(3).region.x_min);
    const swf_cxform& cx = Clip(5).baseInfo.m_cxform;
    // Half of what each channel lacks to 255: (255 - 0) / 2 = 127.5 for red and green, 0 for blue.
    EXPECT_FLOAT_EQ(127.5f, cx.m_[0][1]);
    EXPECT_FLOAT_EQ(127.5f, cx.m_[1][1]);
    EXPECT_FLOAT_EQ(0, cx.m_[2][1]);
}

TEST_F(DisplayTest, AnObjectBelongsToOneClipAtATime)
{
    Open({{{"MovieClip", "mc_1"}, {"Type", "Spin"}, {"rotationto", "90"}},
          {{"MovieClip", "mc_1"}, {"Type", "GrowShrink"}, {"scaleto", "200,200"}}});
    // At step 8 the second clip has begun and the first yields to it; the
    // second, not yet running, yields to the first that just ended.
    player.GotoAnimation(1, false);
    EXPECT_EQ(1, Layer("mc_1").m_matrix.m_[0][0]);
    // The second clip starts from the turn and scales it.
    player.GotoAnimation(2, false);
    EXPECT_NEAR(0, Layer("mc_1").m_matrix.m_[0][0], 1e-6);
    // The turned entry of -1 times the scale of 2.
    EXPECT_NEAR(-2, Layer("mc_1").m_matrix.m_[0][1], 1e-5);
}

TEST_F(DisplayTest, SummaryListsTheFirst21DisplayObjects)
{
    Open({{{"MovieClip", "mc_1"}, {"Type", "Fly"}}}, 30);
    // The sum still counts all 30 objects; only the listing stops at 21. mc_21 has depth 21
    // because PageSwf numbers depths from 1 in page order.
    EXPECT_TRUE(sink.Logged("(0)vorne display_object_info sum = (30)", false));
    EXPECT_EQ(21u, sink.LinesWith("\t display_object_info[").size());
    EXPECT_TRUE(sink.Logged("(0)vorne \t display_object_info[21] character(mc_21) depth(21) clip_depth(0)", false));
}

}  // namespace
