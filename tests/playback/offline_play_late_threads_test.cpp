// A recorded session on the local road, heard as the speed changes or a
// seek is made with the sound feed's thread held around it, as a loaded
// machine may hold it: as it makes the change or the new place's sound, the
// output plays on what it held until the feed has the first new sound;
// right after a change, the output holds enough of the new speed to play
// through the hold. Either way the sound heard does not break. Stopped so,
// it says nothing after the stop.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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
// How much is heard from the control on.
constexpr double kHeardAfterMs = 1500;

// Where the feed's thread is held: at its first look at the output after
// the change returned, once it handed the new speed's first sound, from a
// seek at 1x on, or as it lets the sound at the old speed go.
enum class LateAt
{
    kTheChange,
    kAfterTheChange,
    kTheSeek,
    kTheHandOver,
};

std::ostream& operator<<(std::ostream& out, LateAt late)
{
    switch (late) {
    case LateAt::kTheChange:
        return out << "AsItMakesTheChange";
    case LateAt::kAfterTheChange:
        return out << "RightAfterIt";
    case LateAt::kTheSeek:
        return out << "AsItMakesTheSoughtPlacesSound";
    case LateAt::kTheHandOver:
        return out << "AsItLetsTheSoundAtTheOldSpeedGo";
    }
    return out;
}

class OfflinePlayLateThreadTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<LateAt>
{
};

TEST_P(OfflinePlayLateThreadTest, AChangeOfSpeedOrASeekWithTheSoundThreadHeldIsNotHeardAsABreak)
{
    Open("tone", 0, HeardRoad::kLocal);
    // Playing steadily, the output holding its lead.
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= 1500 * kHeardSamplesPerMs; }, kWait));
    sink.PlayUntil([&] { return QueuedMs() >= 900; }, milliseconds(500));
    if (GetParam() == LateAt::kAfterTheChange) {
        sink.HoldSoundThreadAfterTheNextReset(kHeld);
    }
    if (GetParam() == LateAt::kTheHandOver) {
        sink.HoldSoundThreadAsItLetsTheOutputGo(kHeld);
    }
    // From the call on: a hold the feed's thread takes before the control
    // is made keeps the call waiting on it.
    const size_t made = sink.HeardCount();
    if (GetParam() == LateAt::kTheSeek) {
        sink.HoldSoundThreadFromTheNextSeek(kHeld);
        ASSERT_EQ(RV_OK, player->Seek(10000));
    } else {
        ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
    }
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
                                               << " ms from the control on, " << heldMs << " of it held off";
}

// The feed's thread says the time heard as it hands sound over. Held in a
// look at the output as the application stops the player, it ends that
// hand-over before the stop returns: nothing reaches the sink after it.
TEST_F(OfflinePlayHeardTest, NothingReachesTheSinkOnceAStopMadeWhileTheSoundThreadWasHeldReturned)
{
    Open("tone", 0, HeardRoad::kLocal);
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.Notes("audio").size() >= 10; }, kWait));
    sink.HoldSoundThread(kHeld);
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.SoundThreadHoldTaken(); }, kWait));
    ASSERT_EQ(RV_OK, player->Stop());
    const size_t stopped = sink.notes.size();
    sink.PlayUntil([] { return false; }, milliseconds(300));
    std::vector<std::string> after;
    for (const HeardSink::Note& note : sink.Notes("", stopped)) {
        after.push_back(note.what);
    }
    EXPECT_EQ(std::vector<std::string>{}, after);
}

INSTANTIATE_TEST_SUITE_P(Threads, OfflinePlayLateThreadTest,
                         ::testing::Values(LateAt::kTheChange, LateAt::kAfterTheChange, LateAt::kTheSeek,
                                           LateAt::kTheHandOver),
                         [](const ::testing::TestParamInfo<LateAt>& info) {
                             std::ostringstream name;
                             name << info.param;
                             return name.str();
                         });

}  // namespace
