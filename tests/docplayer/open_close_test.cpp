// Opening and closing pages: from memory and files, pictures, the texture
// estimate and the failures a host is told about.
#include <gtest/gtest.h>

#include <fstream>

#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"
#include "tests/support/temp_folder.h"

namespace {

// Opens pages in a player from memory and from files, then checks what the player reports: its
// getters, the root movie and the lines logged to the recording sink. A failed open can still
// leave bytes loaded, so the tests look at the return value, IsFileLoad and RootMovie separately.
// Log lines start with the id passed to OpenFile, and Logged takes true for the lines of a failed
// open and false for those of a page that opens. The sink is declared before the player, so it
// outlives the player that reports to it.
class OpenCloseTest : public ::testing::Test
{
protected:
    OpenCloseTest() { player.SetSink(&sink); }

    // The strings are taken by value because OpenFile wants writable bytes. They are gone when
    // this returns, so a later ReOpenFile has to work without them. An empty description is passed
    // as a null pointer of size 0.
    bool OpenMemory(std::string swf, std::string xml = "", int id = 0)
    {
        return player.OpenFile(&swf[0], static_cast<int>(swf.size()), xml.empty() ? nullptr : &xml[0],
                               static_cast<int>(xml.size()), id);
    }

    std::string Write(const std::string& name, const std::string& data)
    {
        const std::string path = folder / name;
        // The unnamed stream closes at the end of the statement, so the data is on disk before the
        // path is used. Binary mode keeps the page's bytes unchanged.
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    TempFolder folder;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

TEST_F(OpenCloseTest, FilesWithAMissingDescriptionOpenWithoutAnimations)
{
    const std::string swf = Write("page.swf", PageSwf(NumberedObjects(2)));
    EXPECT_TRUE(player.OpenFile(swf.c_str(), (folder / "absent.xml").c_str(), 7));
    EXPECT_TRUE(sink.Logged("(7)vorne XML fail to open file", false));
    // A page without animations still counts as one frame.
    EXPECT_EQ(1, player.GetFrameCount());
    EXPECT_EQ(9, player.GetVersion());
    EXPECT_EQ(std::vector<int>{7}, sink.openedIds);
    // Sizes are in pixels: the stage is 8000 twips wide, at 20 twips a pixel.
    EXPECT_EQ(400, player.GetOrgWidth());
    EXPECT_TRUE(sink.Logged("(7)vorne SWF size = (400, 300)", false));

    EXPECT_FALSE(player.OpenFile((folder / "absent.swf").c_str(), nullptr, 8));
    EXPECT_TRUE(sink.Logged("(8)vorne SWF fail to open file", true));
    EXPECT_FALSE(player.OpenFile("", nullptr, 9));
    EXPECT_TRUE(sink.Logged("(9)vorne SWF filename empty", true));
}

TEST_F(OpenCloseTest, JfifBytesOpenAsAPicturePage)
{
    const std::string jpeg = CjpegOf(folder, 100, 50);
    ASSERT_FALSE(jpeg.empty());
    // Pictures skip the estimate.
    player.SetLimitTextureCount(1);
    // A limit of 1 would refuse a SWF page estimated at one texture or more.
    EXPECT_TRUE(OpenMemory(jpeg));
    EXPECT_TRUE(player.IsJpeg());
    EXPECT_EQ(9, player.GetVersion());
    // The picture is laid out at 8 twips a pixel.
    EXPECT_EQ(40, player.GetOrgWidth());
    // 50 pixels * 8 = 400 twips, and 400 / 20 = 20; the width is 100 * 8 / 20 = 40 in the same
    // way.
    EXPECT_EQ(20, player.GetOrgHeight());
    EXPECT_TRUE(sink.Logged("(0)vorne SWF size = (40, 20)", false));
    player.CloseFile();
    EXPECT_FALSE(player.IsJpeg());
    EXPECT_EQ(0, player.GetVersion());
}

// The nine bytes are passed with their length because one of them is zero and would otherwise end
// the string early.
TEST_F(OpenCloseTest, FailedBuildsAreReportedAsFailures)
{
    // Nine bytes are too few to be tested as a picture, and are no SWF.
    EXPECT_FALSE(OpenMemory(std::string("\xFF\xD8\xFF\xE0\x00\x10\x4A\x46\x49", 9)));
    EXPECT_TRUE(sink.Logged("(0)vorne SWF version null", true));
    // IsFileLoad says that bytes are held, not that a page was built from them; RootMovie tells
    // that.
    EXPECT_TRUE(player.IsFileLoad());
    EXPECT_FALSE(player.IsJpeg());
    EXPECT_FALSE(player.ReOpenFile());

    EXPECT_FALSE(player.OpenFile(nullptr, 0, nullptr, 0, 3));
    EXPECT_TRUE(sink.Logged("(3)vorne SWF file size is 0", true));
}

TEST_F(OpenCloseTest, PagesCutOrRefusedForTheirBytesSaySoOnce)
{
    // A sprite that declares more frames than it shows loads, cut to those
    // it shows; one that shows none is refused, for that, whatever was cut
    // before.
    EXPECT_TRUE(OpenMemory(PageSwf(NumberedObjects(1), DefineSpriteTag(9, 65535, ShowFrameTag()))));
    EXPECT_EQ(std::vector<std::string>{"(0)vorne SWF page cut short: more records than their tag holds"},
              sink.LinesWith("SWF page"));
    // LinesWith is compared as a whole list, which also proves that a line came once, so earlier
    // lines have to go first.
    sink.lines.clear();
    // This sprite's body ends after its id and frame count, so it holds no ShowFrame at all.
    EXPECT_FALSE(OpenMemory(PageSwf(NumberedObjects(1), SwfTag(39, U16(9) + U16(65535)))));
    EXPECT_EQ(std::vector<std::string>{"(0)vorne SWF page refused: sprite without frames"},
              sink.LinesWith("SWF page"));
    EXPECT_TRUE(sink.Logged("(0)vorne fail to create movie", true));
    sink.lines.clear();
    // A sound page opened next logs nothing, so neither report carries over.
    EXPECT_TRUE(OpenMemory(PageSwf(NumberedObjects(1))));
    EXPECT_TRUE(sink.LinesWith("SWF page").empty());
}

TEST_F(OpenCloseTest, AStageOfZeroOrNegativeSizeIsRefusedForIt)
{
    struct Stage
    {
        const char* what;
        int x_min, x_max, y_min, y_max;
    };
    // The bounds are in twips, in the order x_min, x_max, y_min, y_max. The inverted rows have a
    // maximum below the minimum, so their size is negative rather than zero.
    const Stage stages[] = {
        {"no width", 0, 0, 0, 6000},
        {"no height", 0, 8000, 0, 0},
        {"an inverted width", 8000, 0, 0, 6000},
        {"an inverted height", 0, 8000, 6000, -6000},
    };
    for (const Stage& stage : stages) {
        SCOPED_TRACE(stage.what);
        sink.lines.clear();
        EXPECT_FALSE(OpenMemory(OneFrameOnStage(stage.x_min, stage.x_max, stage.y_min, stage.y_max)));
        EXPECT_EQ(std::vector<std::string>{"(0)vorne SWF page refused: a stage of zero or negative size"},
                  sink.LinesWith("SWF page"));
        EXPECT_TRUE(sink.Logged("(0)vorne fail to create movie", true));
    }
}

TEST_F(OpenCloseTest, TextureEstimateBoundsThePage)
{
    std::string many;
    for (int i = 0; i < 100; ++i)
        many += SetBackgroundColorTag(255, 255, 255);
    std::string swf = PageSwf(NumberedObjects(1), many);
    const int estimate = player.PreReadTextureCount(&swf[0], static_cast<int>(swf.size()));
    // The limits below are set around this number, so the test stops if it changes.
    ASSERT_EQ(5, estimate);
    // Counting walks the page's tags as the host's step, on its meter.
    EXPECT_GE(player.EngineContext()->m_step_work.get_turns(), 100);
    EXPECT_EQ(estimate, player.PreReadTextureCount(Write("many.swf", swf).c_str()));
    // Nine bytes of the same page are too few to count, and the answer is 0 rather than an error.
    EXPECT_EQ(0, player.PreReadTextureCount(&swf[0], 9));

    // The estimate must stay below the limit: 5 against 5 is refused, 5 against 6 opens.
    player.SetLimitTextureCount(5);
    EXPECT_FALSE(OpenMemory(swf));
    EXPECT_TRUE(sink.Logged("(0)vorne swf textrue count out limit [ERROR] (current = 5 / limit = 5)", true));
    EXPECT_TRUE(player.IsFileLoad());
    EXPECT_EQ(nullptr, player.RootMovie());

    player.SetLimitTextureCount(6);
    EXPECT_TRUE(OpenMemory(swf));
    EXPECT_TRUE(sink.Logged("(0)vorne swf textrue count out limit (current = 5 / limit = 6)", false));
    EXPECT_NE(nullptr, player.RootMovie());
}

TEST_F(OpenCloseTest, ReOpenBuildsThePageOnceAgain)
{
    const std::string xml = SlideXml("", {EffectXml({{"MovieClip", "mc_1"}, {"Type", "Fly"}}),
                                          EffectXml({{"MovieClip", "mc_2"}, {"Type", "Fade"}})});
    ASSERT_TRUE(OpenMemory(PageSwf(NumberedObjects(2)), xml));
    EXPECT_TRUE(player.ReOpenFile());
    // One frame for the page at rest plus one for each of the two steps. Had the description been
    // added to the first reading, there would be five frames and four steps.
    EXPECT_EQ(3, player.GetFrameCount());
    EXPECT_EQ(2u, player.StepHeads().size());
    EXPECT_NE(nullptr, player.RootMovie());
}

TEST_F(OpenCloseTest, PageSizeOverrideNeedsAnOpenPage)
{
    // With no page open the size is ignored, not kept for the next page.
    player.SetOrgSize(800, 600);
    EXPECT_EQ(0, player.GetOrgWidth());
    ASSERT_TRUE(OpenMemory(PageSwf(NumberedObjects(1))));
    EXPECT_EQ(400, player.GetOrgWidth());
    player.SetOrgSize(800, 600);
    EXPECT_EQ(800, player.GetOrgWidth());
    EXPECT_EQ(600, player.GetOrgHeight());
    // A new page drops the override.
    ASSERT_TRUE(OpenMemory(PageSwf(NumberedObjects(1))));
    EXPECT_EQ(300, player.GetOrgHeight());
}

TEST_F(OpenCloseTest, CloseAsksForADrawOnlyWithASink)
{
    ASSERT_TRUE(OpenMemory(PageSwf(NumberedObjects(1))));
    // Taken after the open, so that draws asked for while opening do not count.
    const int needDraws = sink.needDraws;
    player.CloseFile();
    EXPECT_EQ(needDraws + 1, sink.needDraws);
    EXPECT_FALSE(player.IsFileLoad());
    EXPECT_EQ(nullptr, player.RootMovie());
    EXPECT_EQ(1, player.GetFrameCount());
}

}  // namespace
