// A recorded session on the local road, heard as the speed changes with the
// sound feed's thread held around the change, as a loaded machine may hold
// it: as it makes the change, the output plays on at the old speed until
// the feed has the new speed's first sound; right after, the output holds
// enough of the new speed to play through the hold. Either way the sound
// heard does not break.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "tests/playback/heard_play_fixture.h"

namespace {

using std::chrono::milliseconds;

// As long as a loaded machine has been seen to leave a thread ready to run
// without running it.
constexpr milliseconds kHeld(150);
// The longest silence heard from the change's return on, less what the
// machine held the player's threads off meanwhile: the block the device
// plays, the feed's first share, and a busy machine's slack, but short of
// how long the thread is kept.
constexpr double kMostQuietMs = 100;
// How much is heard after the change.
constexpr double kHeardAfterMs = 1500;

// Where the feed's thread is held: at its first look at the output after
// the change returned, or once it handed the new speed's first sound.
enum class LateAt
{
    kTheChange,
    kAfterTheChange,
};

std::ostream& operator<<(std::ostream& out, LateAt late)
{
    return out << (late == LateAt::kTheChange ? "AsItMakesTheChange" : "RightAfterIt");
}

class OfflinePlayLateThreadTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<LateAt>
{
};

TEST_P(OfflinePlayLateThreadTest, AChangeOfSpeedWithTheSoundThreadHeldIsNotHeardAsABreak)
{
    Open("tone", 0, HeardRoad::kLocal);
    // Playing steadily, the output holding its lead.
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= 1500 * kHeardSamplesPerMs; }, kWait));
    sink.PlayUntil([&] { return QueuedMs() >= 900; }, milliseconds(500));
    if (GetParam() == LateAt::kAfterTheChange) {
        sink.HoldSoundThreadAfterTheNextReset(kHeld);
    }
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
    const size_t made = sink.HeardCount();
    if (GetParam() == LateAt::kTheChange) {
        sink.HoldSoundThread(kHeld);
    }
    const size_t until = made + static_cast<size_t>(kHeardAfterMs * kHeardSamplesPerMs);
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= until; }, kWait));
    // What the machine held the player's threads off over the silence is
    // the machine's; the hold above is a sleep, never counted so.
    const QuietHeard quiet = LongestQuiet(sink.Heard(), made, until);
    const double heldMs = sink.HeldBefore(quiet.end, quiet.ms);
    EXPECT_LE(quiet.ms - heldMs, kMostQuietMs) << quiet.ms << " ms of silence heard in the " << kHeardAfterMs
                                               << " ms after the change returned, " << heldMs << " of it held off";
}

INSTANTIATE_TEST_SUITE_P(Threads, OfflinePlayLateThreadTest,
                         ::testing::Values(LateAt::kTheChange, LateAt::kAfterTheChange),
                         [](const ::testing::TestParamInfo<LateAt>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
