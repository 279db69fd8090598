// A recorded session on the local road, heard as a control is made and a
// thread is kept from the work after it: the application's thread (the
// player's) busy right after a seek at four times the speed, or the sound
// feed's thread held as a loaded machine may hold it right after a change
// of speed. The data is at hand: the seek's lead goes to the sound feed
// within the call, and the output plays on at the old speed until the feed
// has the new speed's first share, so the sound heard does not break.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/playback/heard_play_fixture.h"

namespace {

using std::chrono::milliseconds;

// The application's work after the user pressed a button: far longer than
// the sound goes without the control's first share.
constexpr milliseconds kBusy(800);
// As long as a loaded machine has been seen to leave a thread ready to run
// without running it.
constexpr milliseconds kHeld(150);
// The longest silence heard from the control's return on: the block the
// device plays, the feed's first share, and a busy machine's slack, but
// short of what either thread is kept.
constexpr double kMostQuietMs = 100;
// How much is heard after the control.
constexpr double kHeardAfterMs = 1500;

enum class Control { kSeek, kSpeed };
enum class Late { kPlayersThreadBusy, kSoundThreadHeld };

struct LateRun
{
    const char* name;
    Control control;
    Late late;
};

std::ostream& operator<<(std::ostream& out, const LateRun& run)
{
    return out << run.name;
}

class OfflinePlayLateThreadTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<LateRun>
{
protected:
    // Makes the control (a seek, or a change to four times the speed): the
    // samples heard as it returned.
    size_t MakeControl(Control control)
    {
        switch (control) {
        case Control::kSeek:
            EXPECT_EQ(RV_OK, player->Seek(20000));
            break;
        case Control::kSpeed:
            EXPECT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
            break;
        }
        return sink.HeardCount();
    }
};

TEST_P(OfflinePlayLateThreadTest, ALateThreadAfterAControlIsNotHeard)
{
    const LateRun& run = GetParam();
    Open("tone", 0, HeardRoad::kLocal);
    if (run.control == Control::kSeek) {
        ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
    }
    // Playing steadily, the output holding its lead.
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= 1500 * kHeardSamplesPerMs; }, kWait));
    sink.PlayUntil([&] { return QueuedMs() >= 900; }, milliseconds(500));
    const size_t made = MakeControl(run.control);
    ASSERT_FALSE(HasFatalFailure());
    if (run.late == Late::kPlayersThreadBusy) {
        sink.StallMainThread(kBusy);
    } else {
        sink.HoldSoundThread(kHeld);
    }
    const size_t until = made + static_cast<size_t>(kHeardAfterMs * kHeardSamplesPerMs);
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= until; }, kWait));
    EXPECT_LE(LongestQuietMs(sink.Heard(), made, until), kMostQuietMs)
        << "ms of silence heard in the " << kHeardAfterMs << " ms after the control returned";
}

INSTANTIATE_TEST_SUITE_P(
    Controls, OfflinePlayLateThreadTest,
    ::testing::Values(LateRun{"SeekWhileBusy", Control::kSeek, Late::kPlayersThreadBusy},
                      LateRun{"SpeedWithTheSoundThreadHeld", Control::kSpeed, Late::kSoundThreadHeld}),
    [](const ::testing::TestParamInfo<LateRun>& info) { return std::string(info.param.name); });

}  // namespace
