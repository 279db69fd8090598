// A recorded session as the application hears it, from the service (nginx
// serving recordings made by make_recording.py) through the library's
// audio output played in real time: the sound goes through the recording's
// silences with its pages and events on time at every speed, the first
// second of it goes to the output at once at the start and after a seek, a
// stall of the application's thread is not heard, and a seek after the
// reader has ended plays on from its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/playback/heard_play_fixture.h"

namespace {

using std::chrono::milliseconds;

// A silence played at a speed from the service (or from a folder), how
// long this thread (the player's) is kept from running as the sound before
// it ends, as a busy machine holds the process (the device plays on
// meanwhile), and how long the device is kept from pulling early in the
// silence, its output empty, as a busy machine holds it.
struct SilenceRun
{
    const char* name;
    IOfflinePlayer::SpeedValue speed;
    milliseconds hold;
    HeardRoad road;
    milliseconds deviceHold = milliseconds(0);
};

std::ostream& operator<<(std::ostream& out, const SilenceRun& run)
{
    return out << run.name;
}

class OfflinePlaySilenceTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<SilenceRun>
{
};

// The recorder leaves no sound while the presenter is silent: the
// recording's time goes on through the silence at the speed played, its
// events and the time said with it, and nothing of the sound before it is
// heard in it. Bounds are in milliseconds heard.
TEST_P(OfflinePlaySilenceTest, EventsAndSoundKeepTheirTimeThroughASilence)
{
    const SilenceRun& run = GetParam();
    const double speed = IOfflinePlayer::SpeedFactor(run.speed);
    // Events in the last second of the silence too.
    constexpr DWORD kLateInTheSilence = 7000;
    Open("gap", kLateInTheSilence, run.road);
    ASSERT_EQ(RV_OK, player->SpeedPlay(run.speed));
    bool held = false;
    bool deviceHeld = false;
    ASSERT_TRUE(sink.PlayUntil(
        [&] {
            const std::vector<int16_t> heard = sink.Heard();
            const std::vector<size_t> onsets = ToneOnsets(heard);
            const double played = onsets.empty() ? 0 : Ms(heard.size() - onsets[0]) * speed + kSoundStartMs;
            if (!held && played >= 1950) {
                held = true;
                sink.HoldMainThread(run.hold);
            }
            if (!deviceHeld && played >= 3000) {
                deviceHeld = true;
                sink.HoldDevice(run.deviceHold);
            }
            return sink.Stops() > 0;
        },
        kPlayOut));
    std::vector<size_t> onsets = ToneOnsets(sink.Heard());
    ASSERT_GE(onsets.size(), 2u) << "no tone after the silence";
    std::ostringstream heardIn;
    for (size_t i = 1; i + 1 < onsets.size(); ++i) {
        heardIn << " " << Ms(onsets[i] - onsets[0]) << " ms after the first";
    }
    EXPECT_EQ(2u, onsets.size()) << "the tone, the silence and the tone again; tones heard in the silence:"
                                 << heardIn.str();
    onsets = {onsets.front(), onsets.back()};
    // Where the recording's time is heard, and the recording's time of a
    // sample heard, from the first sound on.
    const auto placeOf = [&](double time) { return Ms(onsets[0]) + (time - kSoundStartMs) / speed; };
    const auto heardAt = [&](size_t sample) { return kSoundStartMs + Ms(sample - onsets[0]) * speed; };
    ExpectOnTime(placeOf(8011), Ms(onsets[1]), onsets[1], 60, "the sound after the silence", onsets[0]);
    for (const auto& [event, time] :
         {std::pair<const char*, DWORD>{"layout 2000", 2000}, {"page 3000", 3000}, {"annotation 4500", 4500},
          {"page 7000", kLateInTheSilence}, {"annotation 7000", kLateInTheSilence}}) {
        const std::vector<HeardSink::Note> notes = sink.Notes(event);
        ASSERT_EQ(1u, notes.size()) << event;
        ExpectOnTime(placeOf(time), Ms(notes[0].heard), notes[0].heard, 150, event, onsets[0]);
    }
    const size_t silence = onsets[0] + static_cast<size_t>((placeOf(2000) - Ms(onsets[0])) * kHeardSamplesPerMs);
    for (const HeardSink::Note& note : sink.Notes("audio")) {
        if (note.heard >= silence && note.heard < onsets[1]) {
            const double behind = sink.SaidBehindMs(note, heardAt(note.heard), speed);
            const double dryHeld = sink.DryHeldMs(onsets[0], note.heard);
            EXPECT_TRUE(behind <= 150 * speed && behind >= -(150 + dryHeld) * speed)
                << "the time said in the silence: " << note.time << ", " << Ms(note.heard - onsets[0])
                << " ms after the first sound, " << behind << " ms behind, the device held off " << dryHeld
                << " ms with the output empty";
        }
    }
    EXPECT_LE(LongestUnsaid(silence, onsets[1]), 300) << "the time said stood still in the silence";
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, OfflinePlaySilenceTest,
    ::testing::Values(
        SilenceRun{"Normal", IOfflinePlayer::SPEED_1_0, milliseconds(0), HeardRoad::kOnline},
        SilenceRun{"HeldAsItsSoundEnds", IOfflinePlayer::SPEED_1_0, milliseconds(300), HeardRoad::kOnline},
        SilenceRun{"DeviceHeldInTheSilence", IOfflinePlayer::SPEED_1_0, milliseconds(0), HeardRoad::kOnline,
                   milliseconds(300)},
        SilenceRun{"Double", IOfflinePlayer::SPEED_2_0, milliseconds(0), HeardRoad::kOnline},
        SilenceRun{"DoubleHeldAsItsSoundEnds", IOfflinePlayer::SPEED_2_0, milliseconds(300), HeardRoad::kOnline},
        SilenceRun{"DoubleFromAFolder", IOfflinePlayer::SPEED_2_0, milliseconds(0), HeardRoad::kLocal}),
    [](const ::testing::TestParamInfo<SilenceRun>& info) { return std::string(info.param.name); });

// A seek into the silence, past its events, plays on from the place
// sought: the time said runs on from there with what is heard, and the
// sound after the silence comes at its time.
TEST_F(OfflinePlayHeardTest, ASeekIntoASilencePlaysOnFromThePlaceSought)
{
    constexpr DWORD kSought = 5000;
    Open("gap");
    ASSERT_TRUE(sink.PlayUntil([&] { return !ToneOnsets(sink.Heard()).empty(); }, kWait));
    ASSERT_EQ(RV_OK, player->Seek(kSought));
    // Taken once the seek returned: the sound thread may say a time from
    // before it while the seek waits for it.
    const size_t seekNote = sink.notes.size();
    const size_t sought = sink.HeardCount();
    ASSERT_TRUE(PlayOut());
    const std::vector<size_t> onsets = ToneOnsets(sink.Heard(), sink.LetGoFrom(sought));
    ASSERT_FALSE(onsets.empty());
    ExpectOnTime(8011, kSought + Ms(onsets[0] - sought), onsets[0], 100, "the sound after the silence, after the seek",
                 sought);
    for (const HeardSink::Note& note : sink.Notes("audio", seekNote)) {
        if (note.heard < onsets[0]) {
            const double behind = sink.SaidBehindMs(note, kSought + Ms(note.heard - sought));
            EXPECT_TRUE(behind <= 150 && behind >= -150 - sink.DryHeldMs(sought, note.heard))
                << "the time said in the silence: " << note.time << ", " << behind << " ms behind";
        }
    }
    EXPECT_LE(LongestUnsaid(sought, onsets[0], seekNote), 300) << "the time said stood still in the silence";
}

// A player made as one of several holds its sound until its first picture
// shows: then the sound of the picture's time on is heard with it, not only
// what the reader hands over after it.
TEST_F(OfflinePlayHeardTest, AMultiInstancePlayersSoundBeginsWithItsFirstPicture)
{
    multiInstance = true;
    Open("single");
    ASSERT_TRUE(PlayOut());
    const std::vector<int16_t> heard = sink.Heard();
    const std::vector<size_t> onsets = ToneOnsets(heard);
    ASSERT_FALSE(onsets.empty());
    const std::vector<HeardSink::Note> notes = sink.Notes("");
    const auto shown = std::find_if(notes.begin(), notes.end(),
                                    [](const HeardSink::Note& note) { return note.what == "picture"; });
    ASSERT_NE(notes.end(), shown);
    const HeardSink::Note picture = *shown;
    EXPECT_LE(picture.heard, onsets[0]) << "the sound came before the first picture";
    size_t end = heard.size();
    while (end > onsets[0] && std::abs(heard[end - 1]) < 1000) {
        --end;
    }
    // The clock runs on while a busy machine decodes the picture: the sound
    // it passed meanwhile is not heard, the rest from the picture on is,
    // handed over with the picture (within two blocks heard, besides what
    // the machine held the player off).
    const std::vector<HeardSink::Note> said = sink.Notes("audio", static_cast<size_t>(shown - notes.begin()));
    ASSERT_FALSE(said.empty());
    const double handedAfter = Ms(said[0].heard - picture.heard) - sink.HeldMs(picture.at, said[0].at);
    EXPECT_LE(handedAfter, 40) << "the sound was handed over " << handedAfter << " ms after the first picture";
    const double passed = std::max(0.0, static_cast<double>(said[0].time) - picture.time);
    EXPECT_GE(Ms(end - onsets[0]), 5800 - passed)
        << "heard of the recording's 6 s of sound, the clock " << passed << " ms past the first picture";
}

TEST_F(OfflinePlayHeardTest, TheFirstSecondOfSoundGoesToTheOutputAtTheStartAndAfterASeek)
{
    Open("single");
    ExpectLeadFrom(0, "at the start");
    const size_t before = sink.Notes("audio").size();
    ASSERT_EQ(RV_OK, player->Seek(3000));
    ExpectLeadFrom(before, "after the seek");
}

// The application's thread hands the sound over and draws the pictures:
// busy for most of a second, its output still plays on.
TEST_F(OfflinePlayHeardTest, AStallOfTheApplicationsThreadIsNotHeard)
{
    Open("single");
    ASSERT_TRUE(sink.PlayUntil(
        [&] {
            const std::vector<int16_t> heard = sink.Heard();
            const std::vector<size_t> onsets = ToneOnsets(heard);
            return !onsets.empty() && Ms(heard.size() - onsets[0]) >= 2000;
        },
        kWait));
    // As the output holds its second again: a busy machine may run the
    // reader a little late.
    sink.PlayUntil([&] { return QueuedMs() >= 900; }, milliseconds(500));
    sink.StallMainThread(milliseconds(800));
    ASSERT_TRUE(PlayOut());
    const std::vector<size_t> onsets = ToneOnsets(sink.Heard());
    ASSERT_FALSE(onsets.empty());
    std::ostringstream breaks;
    for (size_t i = 1; i < onsets.size(); ++i) {
        breaks << " at " << Ms(onsets[i] - onsets[0]) << " ms";
    }
    EXPECT_EQ(1u, onsets.size()) << "the sound broke off:" << breaks.str();
}

// What is heard over the stretch after a control.
constexpr size_t kHeardAfterTheControl = 1500 * kHeardSamplesPerMs;

// The application's thread busy 800 ms right after the control that `from`
// samples had been heard at: over the stretch after it no silence longer
// than the output's block, the first share through SoundTouch and a busy
// machine's slack (far short of the stall) but for what the machine held
// the player's threads off; the stall is a sleep, never counted so.
void ExpectAStallRightAfterUnheard(HeardSink& sink, size_t from, const char* control)
{
    constexpr double kMostQuietMs = 100;
    sink.StallMainThread(milliseconds(800));
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= from + kHeardAfterTheControl; }, kWait));
    const QuietHeard quiet = LongestQuiet(sink.Heard(), from, from + kHeardAfterTheControl);
    const double heldMs = sink.HeldBefore(quiet.end, quiet.ms);
    EXPECT_LE(quiet.ms - heldMs, kMostQuietMs)
        << quiet.ms << " ms of silence heard after the " << control << " returned, " << heldMs << " of it held off";
}

// A seek at four times the speed, the application busy right after it: the
// place's lead went to the output within the call, so the output plays
// through the busy moment once the new place's first sound is made.
TEST_F(OfflinePlayHeardTest, AStallOfTheApplicationsThreadRightAfterASeekAtSpeedIsNotHeard)
{
    Open("tone", 0, HeardRoad::kLocal);
    ASSERT_EQ(RV_OK, player->SpeedPlay(IOfflinePlayer::SPEED_4_0));
    ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= 1000 * kHeardSamplesPerMs; }, kWait));
    ASSERT_EQ(RV_OK, player->Seek(10000));
    ExpectAStallRightAfterUnheard(sink, sink.HeardCount(), "seek");
}

class OfflinePlayStartStallTest : public OfflinePlayHeardTest,
                                  public ::testing::WithParamInterface<IOfflinePlayer::SpeedValue>
{
};

// A start from a folder, the application busy right after it: the first
// lead went to the output within the call, so the sound plays through the
// busy moment. At 1x the player's first recording; at another speed the
// next recording played on a player at that speed.
TEST_P(OfflinePlayStartStallTest, AStallOfTheApplicationsThreadRightAfterAStartIsNotHeard)
{
    const IOfflinePlayer::SpeedValue speed = GetParam();
    std::string index;
    if (speed == IOfflinePlayer::SPEED_1_0) {
        ASSERT_NO_FATAL_FAILURE(Offer("tone", 0, HeardRoad::kLocal, "rec", index));
        MakePlayer();
    } else {
        Open("tone", 0, HeardRoad::kLocal);
        ASSERT_EQ(RV_OK, player->SpeedPlay(speed));
        ASSERT_TRUE(sink.PlayUntil([&] { return sink.HeardCount() >= 1000 * kHeardSamplesPerMs; }, kWait));
        ASSERT_NO_FATAL_FAILURE(Offer("tone", 0, HeardRoad::kLocal, "next", index));
    }
    const size_t started = sink.HeardCount();
    ASSERT_EQ(RV_OK, Start(index));
    ExpectAStallRightAfterUnheard(sink, started, "start");
    // At the player's speed, the time said with it.
    // The new recording's first sound: a loaded device may still play some
    // of the last one's after the start.
    const std::vector<size_t> onsets = ToneOnsets(sink.Heard(), sink.LetGoFrom(started));
    ASSERT_FALSE(onsets.empty());
    const double rate = IOfflinePlayer::SpeedFactor(speed);
    for (const HeardSink::Note& note : sink.Notes("audio")) {
        if (note.heard > onsets[0] && note.heard <= started + kHeardAfterTheControl) {
            const double behind = sink.SaidBehindMs(note, kSoundStartMs + Ms(note.heard - onsets[0]) * rate, rate);
            EXPECT_LE(std::abs(behind), HeardStrays().saidMs * rate)
                << "said " << note.time << " ms, " << Ms(note.heard - onsets[0]) << " ms after the first sound";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, OfflinePlayStartStallTest,
                         ::testing::Values(IOfflinePlayer::SPEED_1_0, IOfflinePlayer::SPEED_4_0),
                         [](const ::testing::TestParamInfo<IOfflinePlayer::SpeedValue>& info) {
                             return info.param == IOfflinePlayer::SPEED_1_0 ? "Normal" : "Fourfold";
                         });

class OfflinePlayLateSeekTest : public OfflinePlayHeardTest,
                                public ::testing::WithParamInterface<IOfflinePlayer::SpeedValue>
{
};

// The reader hands the recording over ahead of its sound: once it has
// reported its end, a seek back still plays on from its place, every event
// after it before the stop.
TEST_P(OfflinePlayLateSeekTest, ASeekAfterTheReaderEndedPlaysOnFromItsPlace)
{
    Open("single", kSingleLastMoment);
    ASSERT_EQ(RV_OK, player->SpeedPlay(GetParam()));
    ASSERT_TRUE(sink.PlayUntil([&] { return player->readerEnds > 0 || sink.Stops() > 0; }, kPlayOut));
    ASSERT_EQ(0, sink.Stops()) << "the stop came with the reader's end, before its sound was heard";
    const size_t before = sink.notes.size();
    ASSERT_EQ(RV_OK, player->Seek(1000));
    ASSERT_TRUE(PlayOut());
    std::vector<std::string> after;
    for (const HeardSink::Note& note : sink.Notes("", before)) {
        if (note.what != "audio" && note.what != "picture") {
            after.push_back(note.what);
        }
    }
    // The page in force at the place sought, then what follows it.
    const std::vector<std::string> expected = {"seek",      "page 0",          "annotation 1000", "layout 2000",
                                               "page 3000", "annotation 4500", "page 6500",       "chat",
                                               "annotation 6500", "stop"};
    EXPECT_EQ(expected, after);
}

INSTANTIATE_TEST_SUITE_P(Speeds, OfflinePlayLateSeekTest,
                         ::testing::Values(IOfflinePlayer::SPEED_1_0, IOfflinePlayer::SPEED_4_0),
                         [](const ::testing::TestParamInfo<IOfflinePlayer::SpeedValue>& info) {
                             return info.param == IOfflinePlayer::SPEED_1_0 ? "Normal" : "Fourfold";
                         });

}  // namespace
