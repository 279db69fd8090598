// Steps, groups and the step timer, on real pages.
#include <gtest/gtest.h>

#include <memory>

#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

// Fixture that opens a generated page with an effect list and reads back how the player grouped
// and timed the clips. Tests advance time by hand, one step for each CallOnTimer. The sink is
// declared before the player, so it is destroyed after the player that was given its address.
class StepsTest : public ::testing::Test
{
protected:
    void Open(int objects, const std::string& xml)
    {
        // The sink has to be in place before OpenFile, because opening a page with a transition
        // already starts the timer, and the tests count that call.
        player.SetSink(&sink);
        std::string swf = PageSwf(NumberedObjects(objects));
        std::string text = xml;
        // ASSERT macros leave the enclosing function with a plain return, so this helper has to
        // return void.
        ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &text[0], static_cast<int>(text.size()), 0));
    }

    // Numbers start at 1 to match mc_1, so Clip(1) is Clips()[0]. The number must lie between 1
    // and the count of loaded clips; 0 would wrap to the largest size_t.
    const SwfPlayerClip& Clip(int number) const { return *player.Clips()[static_cast<size_t>(number - 1)]; }

    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

// A (click, Fly, Normal), B (with A, Fade, Fast), C (after A, Spin), D (click, Zoom, VeryFast).
std::string FourClips()
{
    return SlideXml("", {
        EffectXml({{"MovieClip", "mc_1"}, {"Trigger", "OnClick"}, {"Type", "Fly"}, {"Speed", "Normal"}}),
        EffectXml({{"MovieClip", "mc_2"}, {"Trigger", "WithPrevious"}, {"Type", "Fade"}, {"Speed", "Fast"}}),
        EffectXml({{"MovieClip", "mc_3"}, {"Trigger", "AfterPrevious"}, {"Type", "Spin"}}),
        EffectXml({{"MovieClip", "mc_4"}, {"Trigger", "OnClick"}, {"Type", "Zoom"}, {"Speed", "VeryFast"}}),
    });
}

TEST_F(StepsTest, GroupsOfTheWorkedExample)
{
    Open(4, FourClips());
    ASSERT_EQ(2u, player.StepHeads().size());
    EXPECT_EQ(&Clip(1), player.StepHeads()[0]);
    EXPECT_EQ(&Clip(4), player.StepHeads()[1]);
    // The child lists hold non-const pointers while Clip returns a const reference. The cast only
    // makes the types match; the comparison is by address.
    ASSERT_EQ(std::vector<SwfPlayerClip*>{const_cast<SwfPlayerClip*>(&Clip(2))}, Clip(1).withChildren);
    ASSERT_EQ(std::vector<SwfPlayerClip*>{const_cast<SwfPlayerClip*>(&Clip(3))}, Clip(1).afterChildren);

    struct Expected {
        int number, own, start, end;
    };
    // Clip 2 starts together with clip 1. Clip 3 waits for the longer of the two, max(16, 8) = 16,
    // and runs 8 steps to 24, where clip 4 begins.
    for (const Expected& e : {Expected{1, 16, 0, 16}, Expected{2, 8, 0, 8}, Expected{3, 8, 16, 24},
                              Expected{4, 4, 24, 28}}) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(e.own, Clip(e.number).ownLength);
        EXPECT_EQ(e.start, Clip(e.number).startStep);
        EXPECT_EQ(e.end, Clip(e.number).endStep);
    }
    // groupLength spans a clip and its with-children. stepLength adds the after-children: 16 + 8 =
    // 24, and the second head's 4 steps bring the whole page to 28.
    EXPECT_EQ(16, Clip(1).groupLength);
    EXPECT_EQ(24, Clip(1).stepLength);
    EXPECT_EQ(4, Clip(4).stepLength);
    EXPECT_EQ(28, player.StepMovie());
    EXPECT_EQ((std::map<int, int>{{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}}), player.GroupByClip());
    // Each group maps to its last clip, not its head, so group 1 gives clip 3. Entry 0 stands for
    // the state before the first click.
    EXPECT_EQ((std::map<int, int>{{0, 0}, {1, 3}, {2, 4}}), player.ClipByGroup());
    // A step on a boundary belongs to the later group: 23 is still group 1, 24 is group 2. Steps
    // past 28 stay in the last group, negative ones in group 0.
    for (const auto& stepGroup : {std::pair<int, int>{-5, 0}, {0, 1}, {23, 1}, {24, 2}, {28, 2}, {29, 2}})
        EXPECT_EQ(stepGroup.second, player.GetGroupByStep(stepGroup.first)) << stepGroup.first;
    EXPECT_EQ(0, player.GetAutoTrigger());
}

TEST_F(StepsTest, WithPreviousFollowsTheLastAfterClip)
{
    Open(3, SlideXml("", {
        EffectXml({{"MovieClip", "mc_1"}, {"Trigger", "AfterPrevious"}, {"Type", "Fly"}, {"Speed", "Fast"}}),
        EffectXml({{"MovieClip", "mc_2"}, {"Trigger", "AfterPrevious"}, {"Type", "Fly"}, {"Speed", "Fast"}}),
        EffectXml({{"MovieClip", "mc_3"}, {"Trigger", "WithPrevious"}, {"Type", "Fly"}, {"Speed", "Normal"}}),
    }));
    // A first clip with a trigger still heads, and the page plays it unasked.
    ASSERT_EQ(1u, player.StepHeads().size());
    EXPECT_EQ(1, player.GetAutoTrigger());
    // Clip 3 starts with clip 2 at step 8, not with the head at 0, and its 16 steps end at 24.
    EXPECT_EQ(8, Clip(3).startStep);
    EXPECT_EQ(24, Clip(3).endStep);
    // Clip 2 takes the longer of its own 8 steps and clip 3's 16; the head then needs 8 + 16 = 24.
    EXPECT_EQ(16, Clip(2).groupLength);
    EXPECT_EQ(24, Clip(1).stepLength);
}

TEST_F(StepsTest, TransitionTicksToZeroThenStartsTheFirstGroupByItself)
{
    Open(1, SlideXml("type=\"WipeDown\" Speed=\"Fast\"",
                     {EffectXml({{"MovieClip", "mc_1"}, {"Trigger", "AfterPrevious"}, {"Type", "Fly"}})}));
    // Opening ran the first of the eight transition ticks.
    EXPECT_EQ(-8, player.WindowBegin());
    // Transition steps are negative and count up to 0, so the effects' own steps can start at 0
    // whatever the transition's length.
    EXPECT_EQ(0, player.WindowEnd());
    EXPECT_EQ(-7, player.CurrentStep());
    EXPECT_TRUE(player.IsTimerRunning());
    EXPECT_EQ(1, sink.setTimers);
    for (int tick = 2; tick <= 8; ++tick)
        player.CallOnTimer();
    // The eighth tick released the timer and group 1 took it again.
    EXPECT_EQ(1, sink.killTimers);
    EXPECT_EQ(2, sink.setTimers);
    EXPECT_EQ(0, player.WindowBegin());
    // The window is now that of group 1: a Fly without a Speed is expected to last 16 steps.
    EXPECT_EQ(16, player.WindowEnd());
    EXPECT_EQ(0, player.CurrentStep());
}

TEST_F(StepsTest, NavigationAtTheEdges)
{
    Open(4, FourClips());
    EXPECT_EQ(-1, player.PrevAnimation());
    EXPECT_EQ(0, player.CurrentStep());

    player.GotoGroup(7, true);
    // An out-of-range group lands on an empty window at the end of the page, so there is nothing
    // to animate and no timer. An out-of-range animation number, below, goes to step 0 instead.
    EXPECT_EQ(28, player.WindowBegin());
    EXPECT_EQ(28, player.WindowEnd());
    EXPECT_EQ(28, player.CurrentStep());
    EXPECT_FALSE(player.IsTimerRunning());
    EXPECT_EQ(1u, sink.LinesWith("(0)vorne GotoGroup (7, Animated) [Out_Of_Range] step(28)/(28)-(28)").size());

    player.GotoAnimation(99, true);
    EXPECT_EQ(0, player.CurrentStep());
    EXPECT_EQ(0, player.WindowEnd());

    // Navigation returns the last clip of the group it reaches, here 3, and the window covers the
    // whole group.
    EXPECT_EQ(3, player.NextAnimation());
    EXPECT_EQ(0, player.WindowBegin());
    EXPECT_EQ(24, player.WindowEnd());
    EXPECT_TRUE(player.IsTimerRunning());
    player.GotoAnimation(4, false);
    EXPECT_EQ(28, player.CurrentStep());
    // Going back from the end of group 2 lands at step 24, the finished state of group 1, not its
    // start.
    EXPECT_EQ(3, player.PrevAnimation());
    EXPECT_EQ(24, player.CurrentStep());
}

TEST_F(StepsTest, NavigationBeforeAPageIsLoadedChangesNothing)
{
    player.SetSink(&sink);
    player.GotoGroup(1, true);
    EXPECT_TRUE(sink.Logged("(0)vorne GotoGroup SWF Not Ready", true));
    EXPECT_FALSE(player.IsTimerRunning());
}

TEST_F(StepsTest, PositionTextListsVisibilityByObjectNumber)
{
    std::vector<std::string> effects = {
        EffectXml({{"MovieClip", "mc_1"}, {"Trigger", "OnClick"}, {"Type", "Fly"}, {"Speed", "Normal"}})};
    for (int i = 2; i <= 5; ++i)
        effects.push_back(EffectXml({{"MovieClip", "mc_" + std::to_string(i)}, {"Trigger", "WithPrevious"}, {"Type", "Spin"}}));
    for (int i = 6; i <= 7; ++i)
        effects.push_back(EffectXml({{"MovieClip", "mc_" + std::to_string(i)}, {"Trigger", "OnClick"}, {"Type", "Fly"}}));
    Open(7, SlideXml("", effects));
    player.NextAnimation();
    for (int tick = 0; tick < 3; ++tick)
        player.CallOnTimer();
    // One digit per object, with a dash after the fifth. Objects 1 to 5 play in group 1 and show
    // 1; objects 6 and 7 wait for later clicks and show 0.
    EXPECT_EQ("step(3)/(0)-(16) clip_visible(11111-00)", player.PosAndVisibleStr());
    EXPECT_TRUE(sink.Logged("(0)vorne OnTimer step(3)/(0)-(16) clip_visible(11111-00)", false));
}

}  // namespace
