// The recorded session's clock: the time of the sound heard, from what the
// player handed the output and what the output still holds, at any speed;
// running on where there is no sound, held where the reader is behind.
#include <gtest/gtest.h>

#include "playback/player/heard_clock.h"

namespace {

// 16 kHz mono: 32 bytes a millisecond.
constexpr double kBytesPerMs = 32;

DWORD Bytes(double ms)
{
    return static_cast<DWORD>(ms * kBytesPerMs);
}

class HeardClockTest : public ::testing::Test
{
protected:
    HeardClockTest() { clock.Restart(0, now); }

    // Hands over `ms` of sound (at its speed) for the recording from `start`.
    void Hand(double start, double ms, double speed = 1.0) { clock.Handed(start, Bytes(ms), speed, now); }

    CHeardClock clock{kBytesPerMs};
    DWORD now = 5000;
};

TEST_F(HeardClockTest, TheSoundHeardIsAtTheHeadOfWhatTheOutputHolds)
{
    Hand(1000, 100);
    Hand(1100, 100);
    Hand(1200, 100);
    EXPECT_DOUBLE_EQ(1000, clock.Heard(Bytes(300), now));
    EXPECT_DOUBLE_EQ(1050, clock.Heard(Bytes(250), now));
    EXPECT_DOUBLE_EQ(1260, clock.Heard(Bytes(40), now));
    EXPECT_DOUBLE_EQ(1300, clock.HandedEnd(Bytes(40), now));
}

// Sound played at one speed is heard at it, whatever the speed is when it
// is heard.
TEST_F(HeardClockTest, EachPieceIsReckonedAtTheSpeedItWasPlayedAt)
{
    Hand(0, 500);
    Hand(500, 500, 4.0);
    EXPECT_DOUBLE_EQ(300, clock.Heard(Bytes(700), now));
    EXPECT_DOUBLE_EQ(500, clock.Heard(Bytes(500), now));
    EXPECT_DOUBLE_EQ(1300, clock.Heard(Bytes(300), now));
    EXPECT_DOUBLE_EQ(2500, clock.HandedEnd(Bytes(300), now));
}

// Where the sound stops the clock runs on at the speed, as far as the
// reader has handed the recording over.
TEST_F(HeardClockTest, RunsOnThroughSilenceUpToWhatTheReaderHandedOver)
{
    Hand(0, 2000);
    clock.Reached(4500, now);
    EXPECT_DOUBLE_EQ(1000, clock.Heard(Bytes(1000), now));
    now += 1000;
    EXPECT_DOUBLE_EQ(2000, clock.Heard(0, now));
    now += 1500;
    EXPECT_DOUBLE_EQ(3500, clock.Heard(0, now));
    now += 3000;
    EXPECT_DOUBLE_EQ(4500, clock.Heard(0, now)) << "ran past what the reader handed over";
    clock.Reached(9000, now);
    EXPECT_DOUBLE_EQ(6500, clock.HandedEnd(0, now));
    clock.Respeed(clock.Heard(0, now), 2.0, now);
    now += 500;
    EXPECT_DOUBLE_EQ(7500, clock.Heard(0, now));
}

// Before the reader hands anything over (a fetch at the start, a seek)
// the recording has not begun.
TEST_F(HeardClockTest, RunsOnOnlyOnceTheRecordingComes)
{
    now += 400;
    EXPECT_DOUBLE_EQ(0, clock.Heard(0, now));
    clock.Reached(3000, now);
    EXPECT_DOUBLE_EQ(0, clock.Heard(0, now));
    now += 200;
    EXPECT_DOUBLE_EQ(200, clock.Heard(0, now));
}

// An output that takes no sound (none was built) is taken to play what it
// was given in real time.
TEST_F(HeardClockTest, SoundTheOutputDidNotKeepIsTakenAsPlayedInRealTime)
{
    clock.Reached(3000, now);
    Hand(0, 1000);
    EXPECT_DOUBLE_EQ(0, clock.Heard(0, now));
    now += 400;
    EXPECT_DOUBLE_EQ(400, clock.Heard(0, now));
    EXPECT_FALSE(clock.AllHeard(0, now));
    now += 600;
    EXPECT_TRUE(clock.AllHeard(0, now));
    now += 200;
    EXPECT_DOUBLE_EQ(1200, clock.Heard(0, now));
}

// Sound that begins a little before the place heard (the recorder's time
// stamps wander, or the clock ran on through an output gone dry while the
// application's thread was busy) is not heard as going back.
TEST_F(HeardClockTest, NeverGoesBack)
{
    clock.Reached(3000, now);
    Hand(0, 1000);
    now += 1400;
    EXPECT_DOUBLE_EQ(1400, clock.Heard(0, now));
    Hand(1000, 1000);
    EXPECT_DOUBLE_EQ(1400, clock.Heard(Bytes(1000), now));
    EXPECT_DOUBLE_EQ(1500, clock.Heard(Bytes(500), now));
}

// A change of speed hands the sound not heard yet over again: the clock
// goes on from where it stood, at the new speed, with sound or without.
TEST_F(HeardClockTest, ARespeedGoesOnFromThePlaceHeard)
{
    clock.Reached(9000, now);
    Hand(0, 2000);
    clock.Respeed(clock.Heard(Bytes(1500), now), 4.0, now);
    EXPECT_DOUBLE_EQ(500, clock.Heard(0, now));
    Hand(500, 250, 4.0);
    EXPECT_DOUBLE_EQ(500, clock.Heard(Bytes(250), now));
    now += 100;
    EXPECT_DOUBLE_EQ(900, clock.Heard(Bytes(150), now));
    now += 150;
    EXPECT_DOUBLE_EQ(1500, clock.Heard(0, now));
    now += 100;
    EXPECT_DOUBLE_EQ(1900, clock.Heard(0, now)) << "runs on at the new speed";
}

// Sound on its way to the output (waiting to be sped up) has not been
// handed over: an output gone dry meanwhile holds the clock where it
// begins, as a reader that is behind does.
TEST_F(HeardClockTest, RunsOnNoFurtherThanSoundOnItsWay)
{
    clock.Reached(9000, now);
    clock.Respeed(0, 2.0, now);
    Hand(0, 100, 2.0);
    clock.OnItsWay(300);
    now += 400;
    EXPECT_DOUBLE_EQ(300, clock.Heard(0, now));
    Hand(300, 100, 2.0);
    clock.OnItsWay(std::nullopt);
    EXPECT_DOUBLE_EQ(300, clock.Heard(Bytes(100), now));
    now += 300;
    EXPECT_DOUBLE_EQ(900, clock.Heard(0, now));
}

TEST_F(HeardClockTest, StandsWhilePaused)
{
    clock.Reached(5000, now);
    Hand(0, 1000);
    now += 300;
    clock.Pause(true, now);
    now += 2000;
    EXPECT_DOUBLE_EQ(300, clock.Heard(0, now));
    clock.Pause(false, now);
    now += 1200;
    EXPECT_DOUBLE_EQ(1500, clock.Heard(0, now));
}

TEST_F(HeardClockTest, ARestartForgetsWhatWasHandedOver)
{
    Hand(0, 1000);
    clock.Reached(1000, now);
    clock.Restart(7000, now);
    EXPECT_DOUBLE_EQ(7000, clock.Heard(0, now));
    now += 500;
    EXPECT_DOUBLE_EQ(7000, clock.Heard(0, now)) << "ran on past what the reader handed over since";
    Hand(7000, 100);
    EXPECT_DOUBLE_EQ(7000, clock.Heard(Bytes(100), now));
}

}  // namespace
