// The XML animation description: clip fields, value texts, lengths, and the
// player's interface values that need no page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docplayer/effect_vocabulary.h"
#include "docplayer/swf_player_impl.h"
#include "tests/VuzOrev/still_cpu_clock.h"
#include "tests/docplayer/doc_page.h"
#include "tests/support/fresh_process.h"

namespace {

class DescriptionTest : public ::testing::Test
{
protected:
    DescriptionTest() { player.SetSink(&sink); }

    // Parses a description with this one Effect and returns its clip. The children must yield a
    // clip, as back() needs a list that is not empty. Use the reference only until the next parse,
    // which starts the list anew. The check is an EXPECT because an ASSERT cannot stand in a
    // function that returns a value.
    const SwfPlayerClip& ParseOne(const std::vector<std::pair<std::string, std::string>>& children)
    {
        EXPECT_TRUE(player.ParseMovieXml(SlideXml("", {EffectXml(children)})));
        return *player.Clips().back();
    }

    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

TEST(EffectVocabularyTest, RegistriesAndFamilies)
{
    // The five counts are independent, so one name can add to several of them. They pin the whole
    // vocabulary: adding, removing or reclassifying an entry means changing the numbers below.
    int root = 0, clip = 0, entrance = 0, emphasis = 0, path = 0;
    for (const EffectVocabulary::Entry* e = EffectVocabulary::begin(); e != EffectVocabulary::end(); ++e) {
        root += (e->flags & EffectVocabulary::kRootType) != 0;
        clip += (e->flags & EffectVocabulary::kClipType) != 0;
        entrance += IsEntranceAnim(e->name);
        emphasis += IsEmphasisAnim(e->name);
        path += IsPathAnim(e->name);
    }
    EXPECT_EQ(63, root);
    EXPECT_EQ(109, clip);
    EXPECT_EQ(51, entrance);
    EXPECT_EQ(35, emphasis);
    EXPECT_EQ(65, path);
    EXPECT_FALSE(IsEntranceAnim("fly"));
    EXPECT_FALSE(IsPathAnim(nullptr));
}

TEST_F(DescriptionTest, EffectLengthsBySpeedAndFamily)
{
    struct Case {
        const char* type;
        const char* speed;
        int steps;
    };
    // The same speed word means different lengths by type: VeryFast is 16 steps for PathUp but 4
    // for Fly. An unknown speed still gives Fly 16 steps, and an unknown type gets 4 at Normal.
    const Case cases[] = {
        {"PathUp", "VeryFast", 16}, {"PathUp", "VerySlow", 32}, {"Fly", "VeryFast", 4}, {"Fly", "VerySlow", 32},
        {"Fly", "Whatever", 16},    {"Spin", "Slow", 8},        {"Crawl", "Slow", 4},   {"NoSuchEffect", "Normal", 4},
    };
    for (const Case& c : cases) {
        SwfPlayerClip clip;
        clip.Type = c.type;
        clip.Speed = c.speed;
        player.CalcClipSpeed(&clip);
        EXPECT_EQ(c.steps, clip.ownLength) << c.type << " " << c.speed;
    }
    // A null clip has nothing to measure; the call only has to return.
    player.CalcClipSpeed(nullptr);
}

TEST_F(DescriptionTest, TransitionLength)
{
    struct Case {
        const char* attributes;
        int steps;
    };
    for (const Case& c : {Case{"type=\"WipeDown\"", 0}, Case{"type=\"WipeDown\" Speed=\"VerySlow\"", 8},
                          Case{"type=\"Dissolve\" Speed=\"Slow\"", 24}, Case{"type=\"Fly\" Speed=\"Fast\"", 0}}) {
        // A new player for each case, so that the 0 expected last cannot be mistaken for, or
        // spoilt by, the 24 steps of the case before it.
        SwfPlayerImpl fresh;
        EXPECT_TRUE(fresh.ParseMovieXml(SlideXml(c.attributes, {})));
        EXPECT_EQ(c.steps, fresh.StepEnter()) << c.attributes;
    }
}

TEST_F(DescriptionTest, ClipFieldsFromTheirTexts)
{
    const SwfPlayerClip& clip = ParseOne({
        {"MovieClip", "mc_9"}, {"Trigger", "WithPrevious"}, {"Type", "GrowShrink"}, {"Direction", "Left"},
        {"Speed", "Fast"}, {"Forever", "true"}, {"IsExit", "yes"}, {"Amount", "3 spokes"},
        {"scaleto", "150,50.5"}, {"rotationto", "-45.5"}, {"ForeColor", "10,20,30"}, {"FontColor", "255,0"},
        {"BoundTop", "1.5"}, {"path", "<point>1,2</point><point>7</point><point>-3.5,4</point>"},
        {"Set", "<Type>Opacity</Type><To>0.3</To>"},
    });
    EXPECT_EQ(1, clip.number);
    EXPECT_EQ("mc_9", clip.MovieClip);
    EXPECT_EQ("WithPrevious", clip.Trigger);
    EXPECT_EQ("Left", clip.Direction);
    EXPECT_TRUE(clip.Forever);
    // The text was "yes": only "true" is shown to switch a flag on, as for Forever above.
    EXPECT_FALSE(clip.IsExit);
    // The number at the start of "3 spokes" is taken and the words after it are ignored.
    EXPECT_EQ(3, clip.Amount);
    EXPECT_FLOAT_EQ(150, clip.scaletoX);
    EXPECT_FLOAT_EQ(50.5f, clip.scaletoY);
    EXPECT_FLOAT_EQ(-45.5f, clip.rotationto);
    EXPECT_FLOAT_EQ(30, clip.ForeColor.b);
    // "255,0" has two of the three parts, and a partial colour is dropped whole rather than filled
    // up with zeros.
    EXPECT_TRUE(clip.FontColor.IsUnset());
    EXPECT_FLOAT_EQ(1.5f, clip.boundTop);
    // Three points were given, but "7" has no comma and is skipped, so the point at index 1 is the
    // third one in the text.
    ASSERT_EQ(2u, clip.path.size());
    EXPECT_FLOAT_EQ(-3.5f, clip.path[1].x);
    EXPECT_FLOAT_EQ(4, clip.path[1].y);
    EXPECT_FLOAT_EQ(0.6f, clip.opacity);

    const SwfPlayerClip& second = ParseOne({{"scaleto", "150"}});
    // Numbers count the Effect elements of one description.
    EXPECT_EQ(1, second.number);
    // Without a comma neither scale is taken, so X stays 0 and does not become 150.
    EXPECT_EQ(0, second.scaletoX);
    // -1 marks a clip without an opacity of its own, which keeps it apart from a real opacity of
    // 0.
    EXPECT_EQ(-1, second.opacity);
    EXPECT_TRUE(second.ForeColor.IsUnset());
}

TEST_F(DescriptionTest, OpacityLevels)
{
    // The value is mapped to a level, not passed through: 0.2 gives 0, yet 0.25 already gives 0.6.
    // Values above 1 end at 1.
    for (const auto& level : {std::pair<const char*, float>{"0.2", 0}, {"0.25", 0.6f}, {"0.5", 0.7f},
                              {"0.8", 0.8f}, {"1", 1}, {"3", 1}}) {
        const SwfPlayerClip& clip = ParseOne({{"Set", std::string("<Type>Opacity</Type><To>") + level.first + "</To>"}});
        EXPECT_FLOAT_EQ(level.second, clip.opacity) << level.first;
    }
}

TEST_F(DescriptionTest, ValueTextsAreReadFromTheirFirst127Characters)
{
    // The y value starts at character 127 and so is cut away.
    const std::string x = std::string(125, '0') + "1";
    // x is 126 characters long, which makes the comma the 127th and last one read. What is left is
    // "1" with an empty y, and that reads as 0.
    const SwfPlayerClip& clip = ParseOne({{"path", "<point>" + x + ",9</point>"}});
    ASSERT_EQ(1u, clip.path.size());
    EXPECT_EQ(1, clip.path[0].x);
    EXPECT_EQ(0, clip.path[0].y);
    // Here the comma itself is cut away, and the point skipped.
    const SwfPlayerClip& cut = ParseOne({{"path", "<point>" + std::string(127, '0') + ",5</point>"}});
    EXPECT_TRUE(cut.path.empty());
}

TEST_F(DescriptionTest, SlideFoundAtTheRootOrUnderConf)
{
    const std::string effect = EffectXml({{"MovieClip", "mc_1"}});
    EXPECT_TRUE(player.ParseMovieXml("<conf><module><docpage>" + SlideXml("type=\"BoxIn\"", {effect}) +
                                     "</docpage></module></conf>"));
    EXPECT_EQ("BoxIn", player.RootType());
    EXPECT_EQ(1u, player.Clips().size());
    EXPECT_TRUE(player.ParseMovieXml("<conf><docpage>" + SlideXml("", {effect}) + "</docpage></conf>"));
    EXPECT_TRUE(player.ParseMovieXml("<page>" + SlideXml("", {effect}) + "</page>"));
    // Three descriptions of one clip each were parsed by this player and one clip remains, so each
    // parse replaces the clips of the last.
    EXPECT_EQ(1u, player.Clips().size());
}

TEST_F(DescriptionTest, MalformedTextIsReported)
{
    EXPECT_FALSE(player.ParseMovieXml("<slide><animations><Effect></slide>"));
    ASSERT_EQ(1u, sink.LinesWith("Parse XML errorCode(").size());
    EXPECT_TRUE(sink.lines.back().first);
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    EXPECT_FALSE(player.ParseMovieXml(deep));
    // The 5000 open tags are refused and leave no clips behind, so a caller that ignores the
    // result has nothing to play.
    EXPECT_TRUE(player.Clips().empty());
}

// Opening a page walks its description: clips of the same object are
// applied to each other in turn. A description asking more of that than
// opening a page takes is cut where the host's step runs out of work (on a
// CPU clock that never moves, whatever the machine's load), and the page
// opens, saying so once.
TEST_F(DescriptionTest, ADescriptionOfMoreWorkThanOpeningTakesIsCutAndSaidOnce)
{
    // The clock must be in place before OpenFile, where the work is spent. As it stands still,
    // only the amount of work can bring on the cut, not the time taken.
    player.EngineContext()->set_cpu_clock(StillCpuClock);
    std::vector<std::string> effects(6000, EffectXml({{"MovieClip", "mc_1"}, {"Type", "Spin"}, {"rotationto", "10"}}));
    std::string xml = SlideXml("", effects);
    std::string swf = PageSwf(NumberedObjects(1));
    ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &xml[0], static_cast<int>(xml.size()), 4));
    // One frame for the page and one for each of the 6000 clips: the cut does not lower the number
    // of clips.
    EXPECT_EQ(6001, player.GetFrameCount());
    // The number in brackets is the last argument of OpenFile. Comparing the whole list, not
    // searching it, is what proves that the line came only once.
    EXPECT_EQ(std::vector<std::string>{"(4)vorne SWF page cut short: more work than a step takes"},
              sink.LinesWith("SWF page"));
}

TEST_F(DescriptionTest, ADescriptionLargerThanOpeningParsesIsLeftOut)
{
    // 20 MB of a comment before a clip: the page opens without it.
    std::string xml = "<!--" + std::string(20 << 20, 'x') + "-->" +
                      SlideXml("", {EffectXml({{"MovieClip", "mc_1"}, {"Type", "Spin"}, {"rotationto", "10"}})});
    std::string swf = PageSwf(NumberedObjects(1));
    ASSERT_TRUE(player.OpenFile(&swf[0], static_cast<int>(swf.size()), &xml[0], static_cast<int>(xml.size()), 5));
    // With its clip the page would have 2 frames. The comment is well formed, so it is the size
    // alone that keeps the description out.
    EXPECT_EQ(1, player.GetFrameCount());
    EXPECT_EQ(std::vector<std::string>{"(5)vorne SWF page cut short: more work than a step takes"},
              sink.LinesWith("SWF page"));
}

TEST(SwfPlayerInterfaceTest, FreshPlayerValues)
{
    // Destroying no player is allowed and does nothing that could be seen here.
    DestorySwfPlayer(nullptr);
    SwfPlayerBase* player = CreateSwfPlayer();
    EXPECT_EQ(1, player->GetFrameCount());
    EXPECT_EQ(0, player->GetAutoTrigger());
    EXPECT_EQ(0, player->GetVersion());
    EXPECT_FALSE(player->IsFileLoad());
    EXPECT_TRUE(player->IsBitmapFontEnable());
    // Both start at -1, a value the player does not answer with, so the 0 and the 300 prove that
    // they were written. A null pointer leaves out a value the caller does not want.
    float x = -1, height = -1;
    player->GetViewPort(&x, nullptr, nullptr, &height);
    EXPECT_EQ(0, x);
    EXPECT_EQ(300, height);
    double px = 3.5, py = 4.5;
    // With no file loaded there is no page to map to, and the point comes back unchanged.
    player->ClientToPage(&px, &py);
    EXPECT_EQ(3.5, px);
    EXPECT_FALSE(player->ReOpenFile());
    DestorySwfPlayer(player);
}

// The render calls are counted from the process's start: counted in a
// fresh one.
TEST(SwfPlayerInterfaceTest, LogLinesAreCutAndRenderCallsCountedProcessWide)
{
    RunInFreshProcess({}, [&] {
        RecordingSwfSink sink;
        SwfPlayerImpl first;
        first.SetSink(&sink);
        log_str(&first, true, "%s", std::string(3000, 'x').c_str());
        ASSERT_EQ(1u, sink.lines.size());
        // 3000 characters go in and 1023 come out: a longer line is cut, not split over several or
        // dropped.
        EXPECT_EQ(1023u, sink.lines[0].second.size());
        log_str(nullptr, false, "dropped");

        SwfPlayerImpl second;
        second.SetSink(&sink);
        first.InitRender("a");
        second.InitRender("b");
        // Each player rendered once, yet the second reports 2, so the count is shared by all
        // players of the process. In the test program's own process, earlier tests could already
        // have raised it.
        EXPECT_TRUE(sink.Logged("(0)vorne InitRender (2)", false));
    });
}

}  // namespace
