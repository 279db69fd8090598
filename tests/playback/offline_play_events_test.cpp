// When the recorded-session player hands a recording's timed events (its
// pages, annotations, layouts and chat) to the application: as their sound
// is heard from the library's audio output played in real time, in the
// recording's order, every one before the stop; also at speed,
// across a pause and a seek, in raw video mode, without video and without
// sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "playback/player/offline_play.h"
#include "playback/reader/data_info.h"
#include "tests/http/nginx_peer.h"
#include "tests/playback/last_moment_events.h"
#include "tests/playback/end_offline_player.h"
#include "tests/playback/local_recording_fixture.h"
#include "tests/playback/heard_sink.h"
#include "tests/playback/player_sink.h"
#include "tests/support/deferred_deletes.h"
#include "tests/support/patience.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRawVideo = 255;
// Past the recording's last sound (8 s): the time of its last moment's events.
constexpr DWORD kLastMoment = 8500;
// The heard time an event may come after its own: the player's step and a
// block of sound, besides what the machine held the player off meanwhile.
constexpr double kLateMs = 150;
// How far a mark heard may stray at speed, in milliseconds of sound.
constexpr double kMarkSlackMs = 20;
// Where the seek back goes: the page in force there comes with it.
constexpr DWORD kSoughtMs = 1000;

// An event as the sink names it, and its time in the recording.
struct TimedEvent
{
    std::string what;
    DWORD time;
};

// An event the reader hands over as the sink above names it; empty for a
// unit the sink does not note.
std::string EventName(const CFlvData& unit)
{
    const CDataInfo* info = unit.m_TagType == TAG_TYPE_DATA ? unit.m_pDataInfo : nullptr;
    const std::string time = " " + std::to_string(unit.m_dwTimeStamp);
    switch (info ? info->m_dwType : DATA_NONE) {
    case DATA_PAGE:
        return "page" + time;
    case DATA_ANNOTATION:
        return "annotation" + time;
    case DATA_LAYOUT:
        return "layout" + time;
    case DATA_CHAT:
        return "chat";
    default:
        return std::string();
    }
}

// The player, noting each event its reader hands over.
class WitnessedPlay : public COfflinePlay
{
public:
    using COfflinePlay::COfflinePlay;

    void OnPackage(const std::list<CFlvData>& listData) override
    {
        for (const CFlvData& unit : listData) {
            const std::string name = EventName(unit);
            if (!name.empty()) {
                handed.push_back({name, unit.m_dwTimeStamp});
            }
        }
        COfflinePlay::OnPackage(listData);
    }

    std::vector<TimedEvent> handed;
};

// What the application does while the recording plays.
enum class Action { kNothing, kPause, kSeekBack };

struct Playing
{
    const char* name;
    IOfflinePlayer::SpeedValue speed;
    int videoType;
    BOOL audioOnly;
    Action action;
};

std::ostream& operator<<(std::ostream& out, const Playing& playing)
{
    return out << playing.name;
}

class OfflinePlayEventsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        const std::vector<std::string> gaps = sink.GapsHeard();
        EXPECT_TRUE(gaps.empty()) << gaps.size() << " gaps heard, the first: " << gaps.front();
        EndOfflinePlayer(player);
        FlushMainThreadDeletes();
        FlushDeferredDeletes();
    }
    // Plays the recording of that kind, with its last moment's events, as
    // the application does: from the service, pages by their content.
    void Open(const std::string& kind, int videoType, BOOL audioOnly = FALSE)
    {
        const fs::path www = served / "www/rec";
        fs::create_directories(www);
        fs::copy(CachedRecording(kind), www, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The picture page is stored under a name of its own and served by the index's.
        fs::rename(www / "p2.png.1", www / "p2.png");
        AddLastMomentEvents(www, kLastMoment);
        nginx = std::make_unique<NginxPeer>(served);
        ASSERT_TRUE(nginx->Running());
        player = new WitnessedPlay("", 1, 2, "", videoType, kAudio16kMono, FALSE, cache.Path(), "", TRUE, TRUE, 0,
                                  false, ShortPeriods());
        ASSERT_EQ(RV_OK,
                  player->Play(nginx->Url("/rec/record.xml"), &sink, TRUE, "", "", 0, audioOnly, "", FALSE, 2));
        ASSERT_TRUE(sink.PlayUntil([&] { return !sink.Inits().empty(); }, kWait));
        ASSERT_EQ(0, sink.Inits()[0]);
    }
    // Until the player says it hears `ms`, or the stop.
    bool AwaitSaid(DWORD ms)
    {
        return sink.PlayUntil(
            [&] { return sink.Stops() > 0 || (!sink.Notes("audio").empty() && sink.Notes("audio").back().time >= ms); },
            kWait);
    }
    bool AwaitStop() { return sink.PlayUntil([&] { return sink.Stops() > 0; }, kWait); }
    // The events noted from the `from`th note on, the stop among them.
    std::vector<HeardSink::Note> Events(size_t from = 0) const
    {
        std::vector<HeardSink::Note> events = sink.Notes("", from);
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const HeardSink::Note& note) {
                                        return note.what == "audio" || note.what == "picture" || note.what == "seek";
                                    }),
                     events.end());
        return events;
    }
    static std::vector<std::string> Names(const std::vector<HeardSink::Note>& notes)
    {
        std::vector<std::string> names;
        for (const HeardSink::Note& note : notes) {
            names.push_back(note.what);
        }
        return names;
    }
    // The sink had these events, in the recording's order (a side file's
    // handed over late among them) before and after the seek at `sought`,
    // all before the stop, each as its sound was heard (after the seek, at
    // the earliest the sound of the place sought); the last moment's once
    // all of it was.
    void ExpectHeardInTime(std::vector<TimedEvent> expected, size_t sought)
    {
        const auto byTime = [](const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; };
        const auto seek = expected.begin() + static_cast<std::ptrdiff_t>(std::min(sought, expected.size()));
        std::stable_sort(expected.begin(), seek, byTime);
        std::stable_sort(seek, expected.end(), byTime);
        std::vector<std::string> names;
        for (const TimedEvent& event : expected) {
            names.push_back(event.what);
        }
        names.push_back("stop");
        const std::vector<HeardSink::Note> events = Events();
        ASSERT_EQ(names, Names(events));
        const std::vector<HeardMark> marks = HeardMarks(sink);
        ASSERT_FALSE(marks.empty()) << "no sound heard";
        for (size_t i = 0; i < expected.size(); ++i) {
            const HeardMoment heard = HeardAt(marks, events[i].heard);
            const double due = i < sought ? expected[i].time : std::max(expected[i].time, kSoughtMs);
            if (expected[i].time >= kLastMoment) {
                EXPECT_GE(events[i].heard, marks.back().sample) << events[i].what << " came before the sound's end";
            } else if (heard.time >= 0) {
                EXPECT_GE(heard.time, due - kMarkSlackMs * heard.rate) << events[i].what << " came ahead of its sound";
                const double lateMs = (heard.time - due) / heard.rate;
                const double heldMs = sink.HeldBefore(events[i].heard, lateMs);
                EXPECT_LE(lateMs - heldMs, kLateMs)
                    << events[i].what << " came after its sound, at " << heard.time << ": " << lateMs << " ms late, "
                    << heldMs << " ms of it held off";
            } else if (i < sought) {
                // No two marks bracket it (the start): it came before the
                // next mark was heard, so at most that mark's time late, and
                // not ahead of its sound unless that mark is. After a seek
                // the first mark may go unheard as one: the sound the seek
                // cut off leaves it no quiet before its tone.
                const auto next = std::find_if(marks.begin(), marks.end(),
                                               [&](const HeardMark& mark) { return mark.sample >= events[i].heard; });
                ASSERT_NE(marks.end(), next) << events[i].what << " came where no marks tell the time heard";
                EXPECT_GE(next->time, due - kMarkSlackMs) << events[i].what << " came ahead of its sound";
                EXPECT_LE(next->time - due, kLateMs)
                    << events[i].what << " came before the mark of " << next->time << " ms only";
            }
        }
    }

    TempFolder served;
    TempFolder cache;
    std::unique_ptr<NginxPeer> nginx;
    HeardSink sink;
    WitnessedPlay* player = nullptr;
};

class OfflinePlayHeardEventsTest : public OfflinePlayEventsTest, public ::testing::WithParamInterface<Playing>
{
};

TEST_P(OfflinePlayHeardEventsTest, EventsComeAsTheirSoundIsHeard)
{
    const Playing& playing = GetParam();
    Open("marked", playing.videoType, playing.audioOnly);
    if (playing.speed != IOfflinePlayer::SPEED_1_0) {
        ASSERT_EQ(RV_OK, player->SpeedPlay(playing.speed));
    }
    if (playing.action == Action::kPause) {
        // The page at 3 s has been handed over, its sound not yet heard: it
        // waits through the pause.
        ASSERT_TRUE(AwaitSaid(2700));
        ASSERT_EQ(RV_OK, player->Pause());
        sink.GetAudioOutput()->PausePlayout();
        const size_t events = Events().size();
        sink.PlayUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(events, Events().size()) << "an event came during the pause";
        sink.GetAudioOutput()->StartPlayout();
        ASSERT_EQ(RV_OK, player->Resume());
    }
    size_t sought = player->handed.size();
    if (playing.action == Action::kSeekBack) {
        // Every event handed over by then has been heard, and the place
        // sought has no layout to hand over with the seek: the reader hands
        // over its page and what follows.
        ASSERT_TRUE(AwaitSaid(5000));
        sought = player->handed.size();
        ASSERT_EQ(RV_OK, player->Seek(kSoughtMs));
    }
    ASSERT_TRUE(AwaitStop());
    ExpectHeardInTime(player->handed, playing.action == Action::kSeekBack ? sought : player->handed.size());
}

INSTANTIATE_TEST_SUITE_P(
    Playings, OfflinePlayHeardEventsTest,
    ::testing::Values(Playing{"Normal", IOfflinePlayer::SPEED_1_0, kI420, FALSE, Action::kNothing},
                      Playing{"Pause", IOfflinePlayer::SPEED_1_0, kI420, FALSE, Action::kPause},
                      Playing{"DoubleSpeed", IOfflinePlayer::SPEED_2_0, kI420, FALSE, Action::kNothing},
                      Playing{"SeekBack", IOfflinePlayer::SPEED_1_0, kI420, FALSE, Action::kSeekBack},
                      Playing{"RawVideo", IOfflinePlayer::SPEED_1_0, kRawVideo, FALSE, Action::kNothing},
                      Playing{"AudioOnly", IOfflinePlayer::SPEED_1_0, kI420, TRUE, Action::kNothing}),
    [](const ::testing::TestParamInfo<Playing>& info) { return std::string(info.param.name); });

// Without sound the pictures' own clock takes the events along, from the
// place sought after a seek too.
TEST_F(OfflinePlayEventsTest, WithoutSoundEventsComeWithThePictures)
{
    constexpr DWORD kSought = 3500;
    Open("silent", kI420);
    ASSERT_TRUE(sink.PlayUntil([&] { return !sink.Notes("picture").empty(); }, kWait));
    const size_t notes = sink.notes.size();
    const size_t handed = player->handed.size();
    ASSERT_EQ(RV_OK, player->Seek(kSought));
    ASSERT_TRUE(AwaitStop());
    // The place sought's layout goes with the seek, its page and what
    // follows come from the reader.
    std::vector<std::string> expected = {"layout 2000"};
    for (size_t i = handed; i < player->handed.size(); ++i) {
        expected.push_back(player->handed[i].what);
    }
    expected.push_back("stop");
    EXPECT_EQ(expected, Names(Events(notes)));
    const std::vector<HeardSink::Note> pictures = sink.Notes("picture");
    EXPECT_TRUE(std::any_of(pictures.begin(), pictures.end(),
                            [&](const HeardSink::Note& picture) { return picture.time >= kSought; }))
        << "no picture of the place sought before the stop";
}

}  // namespace
