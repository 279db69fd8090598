// A recorded session heard as it plays, at its speeds: the pictures, the
// events and the time said follow the sound heard at every speed and
// across changes of speed, a change of speed is heard at once and without
// a break, also with the application busy right after it, a recording
// that lost frames of its sound keeps them together however long it
// plays at speed, and the time said reaches the recording's end, never
// going back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/playback/heard_play_fixture.h"

namespace {

using std::chrono::milliseconds;

// A change of speed is heard within this long.
constexpr double kChangeHeardMs = 150;
// Marks heard this near the spacing of a speed are of it (SoundTouch
// splices its output a little unevenly).
constexpr double kSameSpeed = 1.15;
// The application's UI work after the user pressed the speed button.
constexpr milliseconds kBusyAfterTheChange(300);

// Speeds a recording plays at, and the one it changes to once its time
// heard passes a point; the road it comes by, and how long the
// application keeps its thread (the player's) busy right after the change.
struct SpeedRun
{
    const char* name;
    IOfflinePlayer::SpeedValue first;
    DWORD changeAt;
    IOfflinePlayer::SpeedValue then;
    HeardRoad road = HeardRoad::kOnline;
    milliseconds busy{0};
};

std::ostream& operator<<(std::ostream& out, const SpeedRun& run)
{
    return out << run.name;
}

std::string SpeedRunName(const ::testing::TestParamInfo<SpeedRun>& info)
{
    return info.param.name;
}

class OfflinePlaySpeedTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<SpeedRun>
{
protected:
    // Plays the recording at the run's first speed and changes to the
    // other once the time said passes the run's point; the samples heard
    // when it changed.
    size_t PlayChanging(const SpeedRun& run)
    {
        EXPECT_EQ(RV_OK, player->SpeedPlay(run.first));
        size_t changed = 0;
        if (run.changeAt != 0) {
            EXPECT_TRUE(sink.PlayUntil(
                [&] { return !sink.Notes("audio").empty() && sink.Notes("audio").back().time >= run.changeAt; },
                kWait));
            changed = sink.HeardCount();
            const size_t before = sink.notes.size();
            EXPECT_EQ(RV_OK, player->SpeedPlay(run.then));
            for (const HeardSink::Note& piece : sink.Notes("audio", before)) {
                handedAtTheChange += piece.onPlayersThread ? piece.bytes : 0;
            }
            sink.StallMainThread(run.busy);
        }
        EXPECT_TRUE(PlayOut());
        return changed;
    }

    // The bytes of sound the change of speed handed to the output on the
    // player's thread.
    size_t handedAtTheChange = 0;
};

TEST_P(OfflinePlaySpeedTest, PicturesAndTheTimeSaidFollowTheSoundHeard)
{
    Open("marked");
    PlayChanging(GetParam());
    const std::vector<HeardMark> marks = HeardMarks(sink);
    ASSERT_GE(marks.size(), 10u);
    ASSERT_FALSE(sink.Notes("picture").empty());
    size_t checked = 0;
    const std::vector<std::string> faults = StraysFromTheSound(sink, marks, {}, checked);
    // The time is said with each piece of sound handed over, a share of
    // 100 ms heard or less but for the lead a change of speed hands at
    // once: at least one for every 200 ms between the marks heard, however
    // a loaded machine bunched them.
    const double spanMs = Ms(marks.back().sample - marks.front().sample);
    EXPECT_GE(checked, spanMs / 200) << "too few times said within the " << spanMs << " ms of marks heard";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, OfflinePlaySpeedTest,
    ::testing::Values(SpeedRun{"Normal", IOfflinePlayer::SPEED_1_0, 0, IOfflinePlayer::SPEED_1_0},
                      SpeedRun{"Double", IOfflinePlayer::SPEED_2_0, 0, IOfflinePlayer::SPEED_2_0},
                      SpeedRun{"Fourfold", IOfflinePlayer::SPEED_4_0, 0, IOfflinePlayer::SPEED_4_0},
                      SpeedRun{"UpToFourfold", IOfflinePlayer::SPEED_1_0, 2000, IOfflinePlayer::SPEED_4_0},
                      SpeedRun{"DownFromFourfold", IOfflinePlayer::SPEED_4_0, 3000, IOfflinePlayer::SPEED_1_0}),
    SpeedRunName);

class OfflinePlaySpeedChangeTest : public OfflinePlaySpeedTest
{
};

// The sound the output held at the old speed is not heard after the
// change: from 150 ms on, every two marks heard one after the other are
// the new speed apart on every road, and from the change on no mark is
// heard twice or lost, nor further from the one before it than the old
// speed for those 150 ms and the new one after them allow: the sound
// does not break, also while the application keeps its thread busy right
// after the change. The sound not heard yet goes through SoundTouch again
// at a speed other than 1x: the change puts no more of it through at once
// on the player's thread than the output plays in five sync steps, so
// that it holds that thread no longer.
TEST_P(OfflinePlaySpeedChangeTest, AChangeOfSpeedIsHeardAtOnce)
{
    const SpeedRun& run = GetParam();
    Open("marked", 0, run.road);
    const size_t changed = PlayChanging(run);
    const std::vector<HeardMark> marks = HeardMarks(sink);
    const double was = IOfflinePlayer::SpeedFactor(run.first);
    const double speed = IOfflinePlayer::SpeedFactor(run.then);
    if (speed != 1) {
        EXPECT_LE(handedAtTheChange / kBytesPerMs, 5 * 20) << "ms of sound sped up as the speed changed";
    }
    // The longest half second of the recording heard from `sinceChange`
    // milliseconds after the change on (before it where negative): at the
    // old speed until the change is heard, at the new one after.
    const auto longestAcross = [&](double sinceChange) {
        const double oldPart = std::clamp(kChangeHeardMs - sinceChange, 0.0, kMarkEveryMs / was);
        return std::max(kMarkEveryMs / speed, oldPart + (kMarkEveryMs - oldPart * was) / speed);
    };
    for (size_t i = 1; i < marks.size(); ++i) {
        if (marks[i].sample <= changed) {
            continue;
        }
        const double sinceChange = Ms(marks[i - 1].sample) - Ms(changed);
        if (!OneAfterTheOther(marks[i - 1], marks[i])) {
            ADD_FAILURE() << "the mark after that of " << marks[i - 1].time << " ms was that of " << marks[i].time
                          << " ms, heard " << Ms(marks[i].sample) - Ms(changed) << " ms after the change";
            continue;
        }
        EXPECT_LE(Ms(marks[i].sample - marks[i - 1].sample), kSameSpeed * longestAcross(sinceChange))
            << "the sound broke between the marks of " << marks[i - 1].time << " and " << marks[i].time
            << " ms, heard " << sinceChange << " ms after the change";
    }
    size_t checked = 0;
    for (size_t i = 1; i < marks.size(); ++i) {
        if (marks[i - 1].sample < changed + kChangeHeardMs * kHeardSamplesPerMs ||
            !OneAfterTheOther(marks[i - 1], marks[i])) {
            continue;
        }
        ++checked;
        const double apart = Ms(marks[i].sample - marks[i - 1].sample);
        EXPECT_NEAR(kMarkEveryMs / speed, apart, (kSameSpeed - 1) * kMarkEveryMs / speed)
            << "the marks of " << marks[i - 1].time << " and " << marks[i].time << " ms, heard "
            << Ms(marks[i - 1].sample - changed) << " ms after the change";
    }
    EXPECT_GE(checked, 3u) << "too few marks heard after the change";
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, OfflinePlaySpeedChangeTest,
    ::testing::Values(
        SpeedRun{"UpToFourfold", IOfflinePlayer::SPEED_1_0, 2000, IOfflinePlayer::SPEED_4_0},
        SpeedRun{"DownFromFourfold", IOfflinePlayer::SPEED_4_0, 3000, IOfflinePlayer::SPEED_1_0},
        SpeedRun{"UpFromDouble", IOfflinePlayer::SPEED_2_0, 2000, IOfflinePlayer::SPEED_3_0},
        SpeedRun{"DownFromDouble", IOfflinePlayer::SPEED_2_0, 3000, IOfflinePlayer::SPEED_1_0},
        SpeedRun{"LocalUpToFourfold", IOfflinePlayer::SPEED_1_0, 2000, IOfflinePlayer::SPEED_4_0, HeardRoad::kLocal},
        SpeedRun{"LocalDownFromFourfold", IOfflinePlayer::SPEED_4_0, 3000, IOfflinePlayer::SPEED_1_0,
                 HeardRoad::kLocal},
        SpeedRun{"HlsUpToFourfold", IOfflinePlayer::SPEED_1_0, 2000, IOfflinePlayer::SPEED_4_0, HeardRoad::kHls},
        SpeedRun{"HlsDownFromFourfold", IOfflinePlayer::SPEED_4_0, 3000, IOfflinePlayer::SPEED_1_0, HeardRoad::kHls},
        SpeedRun{"HlsDownFromDouble", IOfflinePlayer::SPEED_2_0, 3000, IOfflinePlayer::SPEED_1_0, HeardRoad::kHls},
        SpeedRun{"UpToDoubleWhileBusy", IOfflinePlayer::SPEED_1_0, 1000, IOfflinePlayer::SPEED_2_0, HeardRoad::kOnline,
                 kBusyAfterTheChange},
        SpeedRun{"UpToFourfoldWhileBusy", IOfflinePlayer::SPEED_1_0, 1000, IOfflinePlayer::SPEED_4_0,
                 HeardRoad::kOnline, kBusyAfterTheChange},
        SpeedRun{"LocalUpToDoubleWhileBusy", IOfflinePlayer::SPEED_1_0, 1000, IOfflinePlayer::SPEED_2_0,
                 HeardRoad::kLocal, kBusyAfterTheChange},
        SpeedRun{"LocalUpToFourfoldWhileBusy", IOfflinePlayer::SPEED_1_0, 1000, IOfflinePlayer::SPEED_4_0,
                 HeardRoad::kLocal, kBusyAfterTheChange},
        SpeedRun{"HlsUpToFourfoldWhileBusy", IOfflinePlayer::SPEED_1_0, 1000, IOfflinePlayer::SPEED_4_0,
                 HeardRoad::kHls, kBusyAfterTheChange}),
    SpeedRunName);

// The recorder lost a frame of sound every second: played at twice its
// speed, its pictures, the events of its last moment and the time said
// stay with the sound heard to the end, each lost frame counted where it
// was lost. Lost frames counted wrong put them seconds off by the end;
// the wait for the next picture is held to 400 ms only, as 15 s of
// decoding at twice the speed meet a busy machine's slowest stretch (the
// speed rows hold it to 150).
TEST_F(OfflinePlayHeardTest, ARecordingThatLostFramesKeepsItsPicturesAndEventsWithItsSoundAtSpeed)
{
    constexpr DWORD kLastMoment = 29000;
    Open("lossy", kLastMoment);
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_2_0));
    ASSERT_TRUE(PlayOut());
    const std::vector<HeardMark> marks = HeardMarks(sink);
    ASSERT_GE(marks.size(), 50u);
    const std::string moment = std::to_string(kLastMoment);
    ASSERT_EQ(1u, sink.Notes("page " + moment).size());
    size_t checked = 0;
    HeardStrays strays;
    strays.pictureGapMs = 400;
    const std::vector<std::string> faults =
        StraysFromTheSound(sink, marks, {"page " + moment, "annotation " + moment}, checked, strays);
    EXPECT_GE(checked, 100u) << "too few times said within the marks heard";
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

// Each speed a recording plays at, how near its end the time said must
// come, and a stall of the application's thread longer than the sound the
// output holds (none when zero).
struct SaidRun
{
    const char* name;
    IOfflinePlayer::SpeedValue speed;
    DWORD nearEnd;
    milliseconds stall;
};

std::ostream& operator<<(std::ostream& out, const SaidRun& run)
{
    return out << run.name;
}

class OfflinePlaySaidTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<SaidRun>
{
};

TEST_P(OfflinePlaySaidTest, TheTimeSaidReachesTheEndNeverGoingBack)
{
    const SaidRun& run = GetParam();
    Open("single");
    ASSERT_EQ(RV_OK, player->SpeedPlay(run.speed));
    if (run.stall.count() != 0) {
        ASSERT_TRUE(sink.PlayUntil(
            [&] {
                const std::vector<int16_t> heard = sink.Heard();
                const std::vector<size_t> onsets = ToneOnsets(heard);
                return !onsets.empty() && Ms(heard.size() - onsets[0]) >= 2000;
            },
            kWait));
        sink.StallMainThread(run.stall);
    }
    ASSERT_TRUE(PlayOut());
    const std::vector<HeardSink::Note> said = sink.Notes("audio");
    ASSERT_FALSE(said.empty());
    for (size_t i = 1; i < said.size(); ++i) {
        ASSERT_LE(said[i - 1].time, said[i].time) << "the time said went back";
    }
    EXPECT_GE(said.back().time + run.nearEnd, sink.TotalTime()) << "the last time said";
}

INSTANTIATE_TEST_SUITE_P(Speeds, OfflinePlaySaidTest,
                         ::testing::Values(SaidRun{"Normal", IOfflinePlayer::SPEED_1_0, 100, milliseconds(0)},
                                           SaidRun{"Fourfold", IOfflinePlayer::SPEED_4_0, 400, milliseconds(0)},
                                           SaidRun{"AfterAStall", IOfflinePlayer::SPEED_1_0, 100,
                                                   milliseconds(1500)}),
                         [](const ::testing::TestParamInfo<SaidRun>& info) { return std::string(info.param.name); });

}  // namespace
