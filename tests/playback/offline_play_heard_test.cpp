// A recorded session as the application hears it, from the service (nginx
// serving recordings made by make_recording.py) through the library's
// audio output played in real time: the sound goes through the recording's
// silences with its pages and events on time, the first second of it goes
// to the output at once at the start and after a seek, a stall of the
// application's thread is not heard, the pictures and the time said follow
// the sound heard at every speed and across changes of speed, and a seek
// after the reader has ended plays on from its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/heard_sink.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr auto kPlayOut = std::chrono::seconds(60);
constexpr double kHeardSamplesPerMs = HeardSink::kSamplesPerMs;
// The recordings' sound begins one AAC frame in (make_recording.py).
constexpr double kSoundStartMs = 1024 * 1000.0 / 44100;
// The events of the recordings' record index and side files.
constexpr DWORD kSingleLastMoment = 6500;

double Ms(size_t samples)
{
    return static_cast<double>(samples) / kHeardSamplesPerMs;
}

// The player, counting the ends its reader reports.
class EndNotedPlay : public COfflinePlay
{
public:
    using COfflinePlay::COfflinePlay;

    void OnStop(DWORD dwTotalPlayedTimestamp) override
    {
        ++readerEnds;
        COfflinePlay::OnStop(dwTotalPlayedTimestamp);
    }

    int readerEnds = 0;
};

class OfflinePlayHeardTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays the recording of that kind from the service, pages by their
    // content.
    void Open(const std::string& kind, bool lastMoment = false)
    {
        const fs::path www = served / "www/rec";
        fs::create_directories(www);
        fs::copy(CachedRecording(kind), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The picture page is stored under a name of its own and served by the index's.
        fs::rename(www / "p2.png.1", www / "p2.png");
        if (lastMoment) {
            AddLastMomentEvents(www, kSingleLastMoment);
        }
        nginx = std::make_unique<NginxPeer>(served);
        ASSERT_TRUE(nginx->Running());
        player = new EndNotedPlay("", 1, 2, "", kI420, kAudio16kMono, FALSE, cache.Path(), "", TRUE, TRUE, 0, false,
                                  ShortPeriods());
        ASSERT_EQ(RV_OK, player->Play(nginx->Url("/rec/record.xml"), &sink, TRUE, "", "", 0, FALSE, "", FALSE, 2));
        ASSERT_TRUE(sink.PlayUntil([&] { return !sink.inits.empty(); }, kWait));
        ASSERT_EQ(0, sink.inits[0]);
    }
    bool PlayOut() { return sink.PlayUntil([&] { return sink.stops > 0; }, kPlayOut); }
    double QueuedMs() { return sink.OnGetAudioDataSize() / (kHeardSamplesPerMs * 2); }
    // After the `after`th audio note: the output holds most of a second
    // before it has played 600 ms more (a cushion filled as the sound falls
    // due never does; a busy machine decodes the second handed over at once
    // in some hundreds of milliseconds), and the first sound handed over is
    // heard within two blocks.
    void ExpectLeadFrom(size_t after, const char* when)
    {
        ASSERT_TRUE(sink.PlayUntil([&] { return sink.Notes("audio").size() > after; }, kWait)) << when;
        const size_t handed = sink.Notes("audio")[after].heard;
        sink.PlayUntil([&] { return QueuedMs() >= 800 || sink.heard.size() >= handed + 600 * kHeardSamplesPerMs; },
                       kWait);
        EXPECT_GE(QueuedMs(), 800) << when << ": the output holds only " << QueuedMs() << " ms of sound";
        const std::vector<size_t> onsets = ToneOnsets(sink.heard, handed);
        ASSERT_FALSE(onsets.empty()) << when << ": no sound";
        EXPECT_LE(Ms(onsets[0] - handed), 40) << when << ": the first sound was heard late";
    }

    TempFolder served;
    TempFolder cache;
    std::unique_ptr<NginxPeer> nginx;
    HeardSink sink;
    EndNotedPlay* player = nullptr;
};

// The recorder leaves no sound while the presenter is silent: the
// recording's time goes on through the silence, its events with it.
TEST_F(OfflinePlayHeardTest, EventsAndSoundKeepTheirTimeThroughASilence)
{
    Open("gap");
    ASSERT_TRUE(PlayOut());
    const std::vector<size_t> onsets = ToneOnsets(sink.heard);
    ASSERT_EQ(2u, onsets.size()) << "the tone, the silence and the tone again";
    // The recording's time of a sample heard, from the first sound on.
    const auto heardAt = [&](size_t sample) { return kSoundStartMs + Ms(sample - onsets[0]); };
    EXPECT_NEAR(8011, heardAt(onsets[1]), 60) << "the sound after the silence";
    for (const auto& [event, time] : {std::pair<const char*, DWORD>{"layout 2000", 2000},
                                      {"page 3000", 3000}, {"annotation 4500", 4500}}) {
        const std::vector<HeardSink::Note> notes = sink.Notes(event);
        ASSERT_EQ(1u, notes.size()) << event;
        EXPECT_NEAR(time, heardAt(notes[0].heard), 150) << event << " came at the wrong time";
    }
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
            const std::vector<size_t> onsets = ToneOnsets(sink.heard);
            return !onsets.empty() && Ms(sink.heard.size() - onsets[0]) >= 2000;
        },
        kWait));
    // As the output holds its second again: a busy machine may run the
    // reader a little late.
    sink.PlayUntil([&] { return QueuedMs() >= 900; }, milliseconds(500));
    sink.StallMainThread(milliseconds(800));
    ASSERT_TRUE(PlayOut());
    const std::vector<size_t> onsets = ToneOnsets(sink.heard);
    ASSERT_FALSE(onsets.empty());
    std::ostringstream breaks;
    for (size_t i = 1; i < onsets.size(); ++i) {
        breaks << " at " << Ms(onsets[i] - onsets[0]) << " ms";
    }
    EXPECT_EQ(1u, onsets.size()) << "the sound broke off:" << breaks.str();
}

// Speeds a recording plays at, and the one it changes to once its time
// heard passes a point.
struct SpeedRun
{
    const char* name;
    IOfflinePlayer::SpeedValue first;
    DWORD changeAt;
    IOfflinePlayer::SpeedValue then;
};

std::ostream& operator<<(std::ostream& out, const SpeedRun& run)
{
    return out << run.name;
}

class OfflinePlaySpeedTest : public OfflinePlayHeardTest, public ::testing::WithParamInterface<SpeedRun>
{
};

// The time the player says it hears is the recording's time of the sound
// heard (within 50 ms of the sound's own time: at speed, of the recording's
// that much more); no picture comes before its sound is heard (within the
// 40 ms that SoundTouch's splicing and the marks' edges let the sound
// stray), and none waits more than 150 ms after the one before.
TEST_P(OfflinePlaySpeedTest, PicturesAndTheTimeSaidFollowTheSoundHeard)
{
    const SpeedRun& run = GetParam();
    Open("marked");
    ASSERT_EQ(RV_OK, player->SpeedPlay(run.first));
    if (run.changeAt != 0) {
        ASSERT_TRUE(sink.PlayUntil(
            [&] { return !sink.Notes("audio").empty() && sink.Notes("audio").back().time >= run.changeAt; }, kWait));
        ASSERT_EQ(RV_OK, player->SpeedPlay(run.then));
    }
    ASSERT_TRUE(PlayOut());
    const std::vector<HeardSink::Note> audio = sink.Notes("audio");
    const std::vector<HeardMark> marks = HeardMarks(sink.heard, audio);
    ASSERT_GE(marks.size(), 10u);
    std::vector<std::string> faults;
    size_t checked = 0;
    for (const HeardSink::Note& note : audio) {
        const HeardMoment heard = HeardAt(marks, note.heard);
        if (heard.time >= 0 && ++checked && std::abs(heard.time - note.time) > 50 * heard.rate) {
            faults.push_back("said " + std::to_string(note.time) + " ms while " + std::to_string(heard.time) +
                             " ms was heard");
        }
    }
    EXPECT_GE(checked, 20u) << "too few times said within the marks heard";
    const std::vector<HeardSink::Note> pictures = sink.Notes("picture");
    ASSERT_FALSE(pictures.empty());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const HeardMoment heard = HeardAt(marks, pictures[i].heard);
        if (heard.time >= 0 && pictures[i].time > heard.time + 40 * heard.rate) {
            faults.push_back("picture of " + std::to_string(pictures[i].time) + " ms shown while " +
                             std::to_string(heard.time) + " ms was heard");
        }
        if (i > 0 && pictures[i].heard < marks.back().sample &&
            Ms(pictures[i].heard - pictures[i - 1].heard) > 150) {
            faults.push_back("picture of " + std::to_string(pictures[i].time) + " ms came " +
                             std::to_string(Ms(pictures[i].heard - pictures[i - 1].heard)) +
                             " ms after the one before");
        }
    }
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, OfflinePlaySpeedTest,
    ::testing::Values(SpeedRun{"Normal", IOfflinePlayer::SPEED_1_0, 0, IOfflinePlayer::SPEED_1_0},
                      SpeedRun{"Double", IOfflinePlayer::SPEED_2_0, 0, IOfflinePlayer::SPEED_2_0},
                      SpeedRun{"Fourfold", IOfflinePlayer::SPEED_4_0, 0, IOfflinePlayer::SPEED_4_0},
                      SpeedRun{"UpToFourfold", IOfflinePlayer::SPEED_1_0, 2000, IOfflinePlayer::SPEED_4_0},
                      SpeedRun{"DownFromFourfold", IOfflinePlayer::SPEED_4_0, 3000, IOfflinePlayer::SPEED_1_0}),
    [](const ::testing::TestParamInfo<SpeedRun>& info) { return std::string(info.param.name); });

class OfflinePlayLateSeekTest : public OfflinePlayHeardTest,
                                public ::testing::WithParamInterface<IOfflinePlayer::SpeedValue>
{
};

// The reader hands the recording over ahead of its sound: once it has
// reported its end, a seek back still plays on from its place, every event
// after it before the stop.
TEST_P(OfflinePlayLateSeekTest, ASeekAfterTheReaderEndedPlaysOnFromItsPlace)
{
    Open("single", true);
    ASSERT_EQ(RV_OK, player->SpeedPlay(GetParam()));
    ASSERT_TRUE(sink.PlayUntil([&] { return player->readerEnds > 0 || sink.stops > 0; }, kPlayOut));
    ASSERT_EQ(0, sink.stops) << "the stop came with the reader's end, before its sound was heard";
    const size_t before = sink.notes.size();
    ASSERT_EQ(RV_OK, player->Seek(1000));
    ASSERT_TRUE(PlayOut());
    std::vector<std::string> after;
    for (size_t i = before; i < sink.notes.size(); ++i) {
        if (sink.notes[i].what != "audio" && sink.notes[i].what != "picture") {
            after.push_back(sink.notes[i].what);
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
