// The recorded-session player's sound goes to the output from a thread of
// its own: while the player's thread (the application's) is held after a
// change of speed or a seek at speed, the sound not heard yet still goes
// through SoundTouch and on to the output; and once a control that ends
// what was playing has returned, nothing of it reaches the sink that
// played it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include "playback/player/offline_play.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/player_sink.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/patience.h"
#include "tests/support/pump_main.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_for.h"

namespace {

namespace fs = std::filesystem;

class SoundFeedTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays a local copy of the "single" recording (6 s of tone) into
    // `sink`, once named `name`.
    void Play(const std::string& name, PlayerSink& into)
    {
        const fs::path folder = served.Path() + "/" + name;
        fs::copy(CachedRecording("single"), folder, fs::copy_options::recursive);
        if (!player) {
            player = new COfflinePlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", FALSE, FALSE, 0,
                                      false, ShortPeriods());
        }
        ASSERT_EQ(RV_OK, player->Play(folder / "record.xml", &into, FALSE, "", "", 0, FALSE, "", FALSE, 2));
    }
    // Runs the player's thread until the sink has been told a time heard
    // of at least `time`.
    bool PlayUntilSaid(const PlayerSink& into, DWORD time)
    {
        return PumpMainUntil([&] {
            const std::vector<DWORD> said = into.AudioTimes();
            return !said.empty() && said.back() >= time;
        });
    }
    // Holds the player's thread until the sink has taken `ms` of sound
    // since the control, or for a generous while; the milliseconds of
    // sound it took.
    double SoundWhileHeldMs(double ms)
    {
        const auto taken = [&] { return (sink.pcmBytes - soundAtControl) / kBytesPerMs; };
        WaitFor([&] { return taken() >= ms; }, std::chrono::seconds(10));
        return taken();
    }

    TempFolder served;
    TempFolder cache;
    PlayerSink sink;
    // The bytes of sound the sink had taken when the control was made.
    size_t soundAtControl = 0;
    COfflinePlay* player = nullptr;
};

class SoundFeedControlTest;

// Brings play to a control and makes it, the sound of before it on its
// way; then `heldMs` of sound must come while the player's thread is held.
struct Control
{
    const char* name;
    std::function<void(SoundFeedControlTest&, COfflinePlay&)> make;
    double heldMs;
};

std::ostream& operator<<(std::ostream& out, const Control& control)
{
    return out << control.name;
}

class SoundFeedControlTest : public SoundFeedTest, public ::testing::WithParamInterface<Control>
{
public:
    bool PlayUntilSaidFromNow(DWORD time) { return PlayUntilSaid(sink, time); }
    void MarkControl() { soundAtControl = sink.pcmBytes; }
    // Runs the player's thread until the first sound after now has come.
    bool PumpUntilSound()
    {
        const size_t before = sink.AudioTimes().size();
        return PumpMainUntil([&] { return sink.AudioTimes().size() > before; });
    }
};

// A change from normal speed to four times it leaves the sound of the
// second a reader hands over ahead (less a tick of the reader's), a
// quarter second at the new speed; a seek at twice the speed, the reader's
// first batch (1.4 s of the recording) in 0.7 s. Most of it must come
// while the player's thread is held, where before only the control's own
// step came (100 ms).
TEST_P(SoundFeedControlTest, TheSoundGoesOnToTheOutputWhileThePlayersThreadIsHeld)
{
    Play("rec", sink);
    GetParam().make(*this, *player);
    EXPECT_GE(SoundWhileHeldMs(GetParam().heldMs), GetParam().heldMs)
        << "ms of sound reached the sink while the player's thread was held";
}

INSTANTIATE_TEST_SUITE_P(
    AtSpeed, SoundFeedControlTest,
    ::testing::Values(Control{"ChangeOfSpeed",
                              [](SoundFeedControlTest& test, COfflinePlay& player) {
                                  ASSERT_TRUE(test.PlayUntilSaidFromNow(1500));
                                  test.MarkControl();
                                  ASSERT_EQ(RV_OK, player.SpeedPlay(IOfflinePlayer::SPEED_4_0));
                              },
                              180},
                      Control{"SeekAtSpeed",
                              [](SoundFeedControlTest& test, COfflinePlay& player) {
                                  ASSERT_EQ(RV_OK, player.SpeedPlay(IOfflinePlayer::SPEED_2_0));
                                  ASSERT_TRUE(test.PlayUntilSaidFromNow(500));
                                  test.MarkControl();
                                  ASSERT_EQ(RV_OK, player.Seek(2000));
                                  ASSERT_TRUE(test.PumpUntilSound());
                              },
                              400}),
    [](const ::testing::TestParamInfo<Control>& info) { return std::string(info.param.name); });

// Right after a change of speed, the sound not heard yet on its way again:
// a stop, or another recording played into another sink, leaves the sink
// of before without another piece of sound or time said, and the other
// recording's time said begins at its start, not where the first one stood
// (past 1.5 s, and at four times the speed); a slow build's first batch
// may come late enough to begin a little later.
TEST_F(SoundFeedTest, NoSoundReachesASinkLetGo)
{
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "another recording played");
        PlayerSink first;
        Play(stop ? "stopped" : "first", first);
        ASSERT_TRUE(PlayUntilSaid(first, 1500));
        ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
        PlayerSink second;
        if (stop) {
            ASSERT_EQ(RV_OK, player->Stop());
        } else {
            Play("second", second);
        }
        const size_t said = first.AudioTimes().size();
        PumpMainUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(said, first.AudioTimes().size());
        const std::vector<DWORD> next = second.AudioTimes();
        if (!stop) {
            ASSERT_FALSE(next.empty());
            EXPECT_LT(next.front(), 1000u) << "the other recording's first time said";
        }
        ASSERT_EQ(RV_OK, player->Stop());
    }
}

}  // namespace
