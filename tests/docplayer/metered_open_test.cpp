// A page's open, from its reading to its first frame, is metered as a whole
// beside each of its operations; and a page is cut where its charges run
// out, whatever the CPU clock says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VuzOrev/engine_context.h"
#include "base/cpu_time.h"
#include "docplayer/swf_player_impl.h"
#include "tests/docplayer/doc_page.h"

namespace {

// count rectangles over the whole stage, each of its own colour, the last
// on top: where a frame stops shows in the colour it leaves.
std::string StackedStagesPage(int count)
{
    std::vector<PageObject> objects;
    for (int i = 0; i < count; ++i) {
        objects.push_back(PageObject{"mc_" + std::to_string(i + 1), 0, 0, 8000, 6000,
                                     SwfRgba{i * 37 % 256, i * 91 % 256, i * 53 % 256}});
    }
    return PageSwf(objects);
}

// The thread's CPU clock running ten times slower.
double TenthOfThreadCpuSeconds()
{
    return ThreadCpuSeconds() / 10;
}

class MeteredOpenTest : public ::testing::Test
{
protected:
    MeteredOpenTest() { player.SetSink(&sink); }

    bool Open(std::string swf) { return player.OpenFile(&swf[0], static_cast<int>(swf.size()), nullptr, 0, 0); }
    // The frame drawn and the page's lines since the last call.
    std::vector<uint8_t> Draw()
    {
        player.Draw(nullptr);
        return surface.Presented().rgba;
    }
    std::vector<std::string> PageLines()
    {
        std::vector<std::string> lines = sink.LinesWith("SWF page");
        sink.lines.clear();
        return lines;
    }

    PageSurface surface;
    RecordingSwfSink sink;
    SwfPlayerImpl player;
};

}  // namespace

TEST_F(MeteredOpenTest, TheOpenIsItsStepReadingAdvanceAndFirstFrame)
{
    const std::string page = StackedStagesPage(100);
    engine_context& engine = *player.EngineContext();
    work_meter& open = engine.m_open_work;
    ASSERT_TRUE(Open(page));
    const int64_t opened = open.get_turns();
    EXPECT_GT(opened, engine.m_page_budget.work().get_turns() + engine.m_advance_work.get_turns());
    // A step of the host before the first frame is not part of it.
    std::string walked = page;
    EXPECT_GT(player.PreReadTextureCount(&walked[0], static_cast<int>(walked.size())), 0);
    EXPECT_EQ(opened, open.get_turns());
    // The first frame is, the next not.
    Draw();
    const int64_t first_frame = engine.m_frame_budget.work().get_turns();
    EXPECT_GT(first_frame, 0);
    EXPECT_EQ(opened + first_frame, open.get_turns());
    Draw();
    EXPECT_EQ(opened + first_frame, open.get_turns());
    EXPECT_EQ(std::vector<std::string>{}, PageLines());

    // An open out of work refuses the page, saying why.
    open.set_max_turns(0);
    EXPECT_FALSE(Open(page));
    EXPECT_EQ(std::vector<std::string>{"(0)vorne SWF page refused: more work than opening a page takes"},
              PageLines());
}

TEST_F(MeteredOpenTest, APageCutByItsChargesDrawsTheSameUnderASlowerClock)
{
    // Each of the thousand rectangles covers the whole viewport.
    const std::string page = StackedStagesPage(1000);
    ASSERT_TRUE(Open(page));
    const std::vector<uint8_t> drawn = Draw();
    const std::vector<std::string> said = PageLines();
    ASSERT_EQ(1u, said.size());
    EXPECT_NE(std::string::npos, said[0].find("SWF page cut short: more ")) << said[0];
    EXPECT_EQ(std::string::npos, said[0].find("CPU time")) << said[0];

    player.EngineContext()->set_cpu_clock(TenthOfThreadCpuSeconds);
    ASSERT_TRUE(Open(page));
    EXPECT_EQ(drawn, Draw());
    EXPECT_EQ(said, PageLines());
}
