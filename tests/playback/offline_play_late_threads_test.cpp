// A recorded session on the local road, heard as the speed changes with the
// sound feed's thread held right after it, as a loaded machine may hold
// it. The output plays on at the old speed until the feed has the new
// speed's first share, so the sound heard does not break.
#include <gtest/gtest.h>

#include "tests/playback/heard_play_fixture.h"

namespace {

using std::chrono::milliseconds;

// As long as a loaded machine has been seen to leave a thread ready to run
// without running it.
constexpr milliseconds kHeld(150);
// The longest silence heard from the change's return on: the block the
// device plays, the feed's first share, and a busy machine's slack, but
// short of how long the thread is kept.
constexpr double kMostQuietMs = 100;
// How much is heard after the change.
constexpr double kHeardAfterMs = 1500;

using OfflinePlayLateThreadTest = OfflinePlayHeardTest;

TEST_F(OfflinePlayLateThreadTest, AChangeOfSpeedWithTheSoundThreadHeldIsNotHeardAsABreak)
{
    Open("tone", 0, HeardRoad::kLocal);
    // Playing steadily, the output holding its lead.
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= 1500 * kHeardSamplesPerMs; }, kWait));
    sink.PlayUntil([&] { return QueuedMs() >= 900; }, milliseconds(500));
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
    const size_t made = sink.HeardCount();
    sink.HoldSoundThread(kHeld);
    const size_t until = made + static_cast<size_t>(kHeardAfterMs * kHeardSamplesPerMs);
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= until; }, kWait));
    EXPECT_LE(LongestQuietMs(sink.Heard(), made, until), kMostQuietMs)
        << "ms of silence heard in the " << kHeardAfterMs << " ms after the change returned";
}

}  // namespace
